// SPDX-License-Identifier: MIT
// The log's text as it stood at a moment, read on another thread while the log goes on
// growing. The store only ever adds to its text, so the snapshot is the text's first bytes
// then; a clear meanwhile hands the store's memory over to the snapshot, which reads on in it.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

class LogStore;

class LogSnapshot
{
public:
    // Taken and dropped on the store's thread; the store outlives it. Several may be read at
    // once, as a save from each view of the log.
    explicit LogSnapshot(LogStore &store);
    ~LogSnapshot();
    LogSnapshot(const LogSnapshot &) = delete;
    LogSnapshot &operator=(const LogSnapshot &) = delete;

    // The bytes of the text, its CR LF line breaks counted.
    qsizetype size() const { return m_size; }

    // On any one thread: appends the text's next whole lines, with their line breaks, to out
    // until about bytes more are there; the last line ends where the text ended. False once
    // all is read.
    bool read(QByteArray &out, qsizetype bytes);

private:
    friend class LogStore;

    LogStore &m_live;
    // The text once the log was cleared, shared by the snapshots taken before that clear; set
    // under the live store's lock.
    std::shared_ptr<const LogStore> m_kept;
    qsizetype m_lastLine = 0;
    qsizetype m_lastLineSize = 0;
    qsizetype m_size = 0;
    qsizetype m_nextLine = 0;
};

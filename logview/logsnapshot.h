// SPDX-License-Identifier: MIT
// The log's text, or a part of it, as it stood at a moment, read on another thread while the
// log goes on growing. The store only ever adds to its text, so the snapshot is bytes the text
// keeps; a clear meanwhile hands the store's memory over to the snapshot, which reads on in it.
#pragma once

#include "logview/logtext.h"

#include <QByteArray>
#include <QtGlobal>
#include <memory>

class LogStore;

class LogSnapshot
{
public:
    // What one read should ask for, so that the store's thread, which waits for a read to
    // change the store, waits a fraction of a millisecond.
    static constexpr qsizetype ReadSize = 64 * 1024;

    // Taken on the store's thread, dropped on any; the store outlives it. Several may be read
    // at once, as a save from each view of the log and a copy.
    explicit LogSnapshot(LogStore &store);
    // The text from one place up to another, as a selection is.
    LogSnapshot(LogStore &store, LogPosition from, LogPosition to);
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

    // Under the lock: the next line, or the next lines of a text piece up to about until.
    void readLine(const LogStore &store, QByteArray &out);
    void readTextLines(const LogStore &store, QByteArray &out, qsizetype until);

    LogStore &m_live;
    // The text once the log was cleared, shared by the snapshots taken before that clear; set
    // under the live store's lock.
    std::shared_ptr<const LogStore> m_kept;
    qsizetype m_firstColumn = 0;
    qsizetype m_lastLine = 0;
    qsizetype m_lastLineSize = 0;
    qsizetype m_size = 0;
    qsizetype m_nextLine = 0;
};

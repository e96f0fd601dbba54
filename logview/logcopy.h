// SPDX-License-Identifier: MIT
// A copy of any size: the selection is taken as a snapshot of the log, made UTF-8 on a thread
// of its own at once, and handed to the clipboard as data that another program gets when it
// asks. A copy costs the GUI thread nothing but the snapshot, and memory about the text's
// UTF-8 size.
#pragma once

#include "logview/logsnapshot.h"

#include <QByteArray>
#include <QMimeData>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class LogStore;

class LogCopy
{
public:
    // Starts at once, on the store's thread; the store must outlive the reading, which
    // finish() ends.
    LogCopy(LogStore &store, LogPosition from, LogPosition to);
    ~LogCopy();
    LogCopy(const LogCopy &) = delete;
    LogCopy &operator=(const LogCopy &) = delete;

    // The text, waiting until it is all made: asked for before then, the only wait, which the
    // speed of the encoding bounds. Empty when it was given up.
    QByteArray utf8();
    // Lets the text be made for up to grace, then gives up what is not yet made; afterwards
    // the store may go.
    void finish(std::chrono::milliseconds grace);

private:
    void run();

    std::optional<LogSnapshot> m_snapshot;
    std::mutex m_lock;
    std::condition_variable m_made;
    bool m_done = false;
    QByteArray m_text;
    std::atomic<bool> m_givenUp = false;
    std::thread m_thread;
};

// The clipboard's data of a copy: the text, as UTF-8, made when asked for. The clipboard owns
// it and may keep it after the view has gone.
class LogCopyData : public QMimeData
{
    Q_OBJECT
public:
    explicit LogCopyData(std::shared_ptr<LogCopy> copy) : m_copy(std::move(copy)) {}

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    const std::shared_ptr<LogCopy> m_copy;
};

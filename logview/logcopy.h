// SPDX-License-Identifier: MIT
// A copy of any size: the selection is taken as snapshots of the log, made UTF-8 at once on
// threads of their own, and handed to the clipboard as data that another program gets when it
// asks. A copy costs the GUI thread nothing but the snapshots, and memory the text's UTF-8
// size: each part of the text is measured first, then written in its place.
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
#include <vector>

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
    // Whether the text is made (or given up): then utf8() does not wait.
    bool isMade();
    // Lets the text be made until then, then gives up what is not yet made; afterwards the
    // store may go.
    void finish(std::chrono::steady_clock::time_point until);

private:
    // A part of the selection, read twice: to measure its UTF-8 and to write it.
    struct Part
    {
        Part(LogStore &store, LogPosition from, LogPosition to)
            : measured(std::in_place, store, from, to), written(std::in_place, store, from, to)
        {
        }
        std::optional<LogSnapshot> measured;
        std::optional<LogSnapshot> written;
        qsizetype size = 0;
        // Where its text goes.
        char *to = nullptr;
    };

    void run();
    // Does job for every part, each on a thread of its own.
    void forEachPart(void (LogCopy::*job)(Part &));
    void measure(Part &part);
    void write(Part &part);

    std::vector<std::unique_ptr<Part>> m_parts;
    QByteArray m_writing;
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

    bool isMade() const { return m_copy->isMade(); }
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    const std::shared_ptr<LogCopy> m_copy;
};

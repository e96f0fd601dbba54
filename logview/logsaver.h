// SPDX-License-Identifier: MIT
// Writing the log to a file on a thread of its own, from a snapshot of the log as it stood
// when the save began, while the log goes on growing and even when it is cleared. The file
// is written beside its target and takes the target's name only once it is complete: a full
// disk, a folder the user may not write to or a cancel leave nothing under that name.
#pragma once

#include "logview/logsnapshot.h"
#include "logview/logview.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

class LogStore;

class LogSaver : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Saved,
        Cancelled,
        Failed,
    };

    // Starts at once; taken and dropped on the store's thread.
    LogSaver(LogStore &store, const QString &fileName, LogView::SaveForm form);
    // Cancels a save still running and waits for its thread.
    ~LogSaver() override;

    void cancel() { m_cancelled = true; }
    // Of the snapshot's bytes (its CR LF line breaks counted), how many are written so far.
    qint64 written() const { return m_written; }
    qint64 total() const { return m_snapshot.size(); }
    const QString &fileName() const { return m_fileName; }

signals:
    // Once, on the thread that started the save; why says what went wrong.
    void finished(LogSaver::Outcome outcome, const QString &why);

private:
    void run();

    const QString m_fileName;
    const LogView::SaveForm m_form;
    LogSnapshot m_snapshot;
    std::atomic<qint64> m_written = 0;
    std::atomic<bool> m_cancelled = false;
    std::thread m_thread;
};

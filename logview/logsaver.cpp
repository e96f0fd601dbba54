// SPDX-License-Identifier: MIT
#include "logview/logsaver.h"

#include "logview/logutf8.h"

#include <QSaveFile>

// The thread is the last member, so run() starts only once the snapshot and both atomics exist.
LogSaver::LogSaver(LogStore &store, const QString &fileName, LogView::SaveForm form)
    : m_fileName(fileName), m_form(form), m_snapshot(store), m_thread([this] { run(); })
{
}

LogSaver::~LogSaver()
{
    // run() looks at the flag before each read; without it the join would wait for the whole log.
    cancel();
    m_thread.join();
}

void LogSaver::run()
{
    QSaveFile file(m_fileName);
    bool ok = file.open(QIODevice::WriteOnly);
    QByteArray text;
    QByteArray utf8;
    while (ok && !m_cancelled) {
        text.clear();
        if (!m_snapshot.read(text, LogSnapshot::ReadSize))
            break;
        const QByteArray *out = &text;
        if (m_form == LogView::SaveForm::Utf8Text) {
            utf8.clear();
            LogUtf8::append(text, LogUtf8::Form::Saved, utf8);
            out = &utf8;
        }
        ok = file.write(*out) == out->size();
        // Counts the snapshot's bytes, not the converted ones, to stay comparable with total().
        m_written += text.size();
    }
    Outcome outcome = Outcome::Saved;
    // Looked at before commit(), so a cancel seen here discards even a fully written file.
    if (m_cancelled) {
        outcome = Outcome::Cancelled;
    } else if (!ok || !file.commit()) {
        outcome = Outcome::Failed;
    }
    const QString why = outcome == Outcome::Failed ? file.errorString() : QString();
    if (outcome != Outcome::Saved)
        file.cancelWriting();
    // Posted to the saver's own thread; if the saver is destroyed first, the call is dropped.
    QMetaObject::invokeMethod(
        this, [this, outcome, why] { emit finished(outcome, why); }, Qt::QueuedConnection);
}

// SPDX-License-Identifier: MIT
// Saving the log as the user sees it: the desktop's file dialog (the portal's where there is
// one) to choose the file and its form, the progress with its cancel while the file is
// written, and why, when the log could not be saved.
#pragma once

#include "logview/logsaver.h"

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <memory>

class QProgressDialog;
class QWidget;

class LogSave : public QObject
{
public:
    // The dialogs stand over view; the log is store.
    LogSave(QWidget &view, LogStore &store);
    ~LogSave() override;

    // Asks for the file, then saves; while a save runs, shows its progress instead.
    void ask();
    void start(const QString &fileName, LogView::SaveForm form);
    bool running() const { return m_saver != nullptr; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void finished(LogSaver::Outcome outcome, const QString &why);
    void showProgress();

    QWidget &m_view;
    LogStore &m_store;
    std::unique_ptr<LogSaver> m_saver;
    QPointer<QProgressDialog> m_progress;
    QBasicTimer m_progressTimer;
};

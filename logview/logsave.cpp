// SPDX-License-Identifier: MIT
#include "logview/logsave.h"

#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimerEvent>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// In the window's own language, as its other texts are.
const QString Utf8Filter = QStringLiteral("Текст UTF-8 (*.txt)");
const QString Cp1251Filter = QStringLiteral("Байты лога: кодовая страница 1251, CR LF (*.log)");

constexpr std::chrono::milliseconds ProgressInterval = 100ms;
// A save quicker than this shows no progress at all.
constexpr std::chrono::milliseconds ProgressDelay = 500ms;
constexpr int ProgressSteps = 1000;

} // namespace

LogSave::LogSave(QWidget &view, LogStore &store) : m_view(view), m_store(store) {}

LogSave::~LogSave()
{
    delete m_progress;
}

void LogSave::ask()
{
    if (running()) {
        showProgress();
        return;
    }
    // The non-static dialog, as the static one would run a loop of its own; it is the
    // desktop's own (the portal's, where there is one) unless the desktop has none.
    auto *dialog = new QFileDialog(&m_view, QStringLiteral("Сохранить лог"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({Utf8Filter, Cp1251Filter});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(
        QStringLiteral("perlatix-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"))));
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        dialog->setDefaultSuffix(filter == Cp1251Filter ? QStringLiteral("log")
                                                        : QStringLiteral("txt"));
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString &file) {
        start(file, dialog->selectedNameFilter() == Cp1251Filter ? LogView::SaveForm::Cp1251Bytes
                                                                 : LogView::SaveForm::Utf8Text);
    });
    dialog->open();
}

void LogSave::start(const QString &fileName, LogView::SaveForm form)
{
    if (running())
        return;
    m_saver = std::make_unique<LogSaver>(m_store, fileName, form);
    // Queued: the saver goes in the slot, which must not run inside the saver's own signal.
    connect(m_saver.get(), &LogSaver::finished, this, &LogSave::finished, Qt::QueuedConnection);
    // Not modal: the log goes on showing new output, and the user may scroll it meanwhile.
    m_progress = new QProgressDialog(QStringLiteral("Сохранение лога в %1…").arg(fileName),
                                     QStringLiteral("Отменить"), 0, ProgressSteps, m_view.window());
    m_progress->setWindowTitle(QStringLiteral("Сохранить лог"));
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(int(ProgressDelay.count()));
    m_progress->setValue(0);
    connect(m_progress, &QProgressDialog::canceled, m_saver.get(), &LogSaver::cancel);
    m_progressTimer.start(int(ProgressInterval.count()), this);
}

void LogSave::showProgress()
{
    if (!m_progress)
        return;
    m_progress->show();
    m_progress->raise();
    m_progress->activateWindow();
}

void LogSave::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_progressTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    const qint64 total = m_saver->total();
    if (m_progress && total > 0)
        m_progress->setValue(int(m_saver->written() * ProgressSteps / total));
}

void LogSave::finished(LogSaver::Outcome outcome, const QString &why)
{
    m_progressTimer.stop();
    delete m_progress;
    const QString fileName = m_saver->fileName();
    m_saver.reset();
    if (outcome != LogSaver::Outcome::Failed)
        return;
    // Not modal either: the user reads it when they come to it.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Сохранить лог"),
                                QStringLiteral("Лог не сохранён в %1: %2").arg(fileName, why),
                                QMessageBox::Ok, m_view.window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

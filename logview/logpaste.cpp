// SPDX-License-Identifier: MIT
#include "logview/logpaste.h"

#include "logview/keychar.h"

#include <QLocale>
#include <QMessageBox>
#include <QTimerEvent>
#include <QWidget>
#include <utility>

LogPaste::LogPaste(std::function<void(char)> send) : m_send(std::move(send)) {}

void LogPaste::offer(const QString &text, QWidget &parent)
{
    const QByteArray bytes = pastedBytes(text);
    if (bytes.isEmpty())
        return;
    // A large clipboard is more often a mistake than a command: the device would take it
    // as typed, key by key.
    if (bytes.size() > AskAbove) {
        const QString question =
            QStringLiteral("Отправить в устройство %1 байт из буфера обмена, как набранные "
                           "с клавиатуры? Остановить отправку можно клавишей Esc.")
                .arg(QLocale().toString(bytes.size()));
        if (QMessageBox::question(&parent, parent.window()->windowTitle(), question) !=
            QMessageBox::Yes)
            return;
    }
    m_bytes = m_bytes.sliced(m_next) + bytes;
    m_next = 0;
    m_timer.start(0, this);
}

void LogPaste::stop()
{
    m_timer.stop();
    m_bytes.clear();
    m_next = 0;
}

void LogPaste::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    const char byte = m_bytes[m_next++];
    // Done before the byte goes: its send may stop the paste, or offer another.
    if (m_next == m_bytes.size())
        stop();
    m_send(byte);
}

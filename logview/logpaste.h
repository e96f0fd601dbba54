// SPDX-License-Identifier: MIT
// A paste going out to the device as typed keys: a byte at each turn of the event loop, so
// that the window stays responsive however long the text is, and each byte's key request is
// made, and may fail, before the next byte goes.
#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QObject>
#include <functional>

class QWidget;

class LogPaste : public QObject
{
public:
    // A paste of more bytes than this is sent only once the user agreed.
    static constexpr qsizetype AskAbove = 4096;

    // send takes each byte as it goes out.
    explicit LogPaste(std::function<void(char)> send);

    // Sends text as if typed, after the rest of a paste still going out. A text of more than
    // AskAbove bytes asks the user first, in a dialog over parent.
    void offer(const QString &text, QWidget &parent);
    // Drops what has not gone out yet.
    void stop();
    bool running() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    std::function<void(char)> m_send;
    QByteArray m_bytes;
    qsizetype m_next = 0;
    QBasicTimer m_timer;
};

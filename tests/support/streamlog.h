// SPDX-License-Identifier: MIT
// A long log of the simulated stream's lines, for the tests that need a log far longer than a
// slice of work on the event loop takes.
#pragma once

#include "logview/logview.h"

#include <QByteArray>
#include <QTimer>
#include <functional>

namespace StreamLog {

// Lines of about 45 characters, each ending in CR LF: "[7] stream: seq=7 adc=1234 ...".
inline QByteArray lines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "[" + QByteArray::number(i) + "] stream: seq=" + QByteArray::number(i) +
                " adc=1234 vbat=3.30V temp=24.5C\r\n";
    return text;
}

// Appends about megabytes MB of such lines, 20000 at a time; false when the view cannot take
// them.
inline bool fill(LogView &view, int megabytes)
{
    const QByteArray text = lines(20000);
    for (int i = 0; i < megabytes; ++i) {
        if (!view.AppendText(text))
            return false;
    }
    return true;
}

// The device printing into view as the rendering shows text, a line every millisecond on the
// event loop ("block N" and the tail), counting the lines that came while busy() held.
class Printer
{
public:
    Printer(LogView &view, std::function<bool()> busy, QByteArray tail = {})
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &view, busy, tail] {
            view.AppendText("block " + QByteArray::number(++m_lines) + tail + "\r\n");
            view.ScrollToEnd();
            if (busy())
                ++m_whileBusy;
        });
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    int lines() const { return m_lines; }
    int whileBusy() const { return m_whileBusy; }

private:
    QTimer m_timer;
    int m_lines = 0;
    int m_whileBusy = 0;
};

} // namespace StreamLog

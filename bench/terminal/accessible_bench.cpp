// SPDX-License-Identifier: MIT
// What assistive technology costs on a long log: with the AT-SPI bridge on, a log of 10^POWER
// characters as the window shows it, and the time each of these takes and the text it hands
// out (in events and answers, UTF-16), and the most memory it added: the focus coming to the log
// and the screen reader's first questions, say all's first answer (the caret, the length, the line
// at the caret), the whole text a reader asks for (text(0, -1)), an arrow key, and a clear.
//
//   bench_accessible POWER   (6 for 10^6 characters, 9 for 10^9)
#include "bench/terminal/figures.h"
#include "bench/terminal/logwindow.h"
#include "logview/logview.h"
#include "logview/logview_p.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

// The characters that events handed out since the last look.
qsizetype handedOut = 0;

void receive(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::TextInserted)
        handedOut += static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size();
    else if (event->type() == QAccessible::TextRemoved)
        handedOut += static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size();
}

// Device lines of 64 characters, with their line breaks, to the given number of characters.
QByteArray linesOf(qsizetype characters, unsigned &number)
{
    QByteArray text;
    text.reserve(characters + 128);
    while (text.size() < characters) {
        char line[128];
        const int size =
            std::snprintf(line, sizeof line, "[%10u] stream: seq=%10u adc=%4u vbat=3.30V ok\r\n",
                          number, number, (number * 37) % 4096);
        text.append(line, size);
        ++number;
    }
    text.truncate(characters);
    return text;
}

// Starts the count of the process's peak resident memory anew, from what it holds now.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A figure of the process's memory in megabytes: "VmRSS:" what it holds, "VmHWM:" the most
// since the last reset. The kernel counts them apart to some hundred kilobytes.
double memoryMegabytes(const std::string &figure)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    double kilobytes = 0;
    while (status >> key) {
        if (key == figure) {
            status >> kilobytes;
            break;
        }
    }
    return kilobytes / 1024;
}

// Times one step: its milliseconds, the most memory it added on the way, and the kilobytes of
// text it handed out, answers included.
void measure(const std::string &name, const std::string &power,
             const std::function<qsizetype()> &step)
{
    handedOut = 0;
    resetPeakMemory();
    const double before = memoryMegabytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const qsizetype answered = step();
    const double ms = clock.nsecsElapsed() / 1e6;
    printFigure("accessible_" + name + "_ms@1e" + power, ms, "ms");
    printFigure("accessible_" + name + "_added_mb@1e" + power,
                std::max(0.0, memoryMegabytes("VmHWM:") - before), "MB");
    printFigure("accessible_" + name + "_text_kb@1e" + power,
                double(handedOut + answered) * 2 / 1024, "kB");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const std::string power = argv[1];
    qsizetype characters = 1;
    for (int i = 0; i < std::atoi(argv[1]); ++i)
        characters *= 10;

    QWidget window;
    LogView view(&window);
    showAsInTheWindow(window, view);
    unsigned number = 0;
    // A line break counts one character in the log and two in what the device sends.
    constexpr qsizetype Chunk = qsizetype(1) << 26;
    qsizetype left = characters * 65 / 64;
    while (left > 0) {
        const QByteArray text = linesOf(qMin(left, Chunk), number);
        view.AppendText(text);
        left -= text.size();
        QApplication::processEvents();
    }
    view.ScrollToEnd();
    const auto waitForFrame = [&view] {
        while (LogViewPrivate::of(view).framePending())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    waitForFrame();
    const double logMb = residentMegabytes();

    // The AT-SPI bridge comes up once the accessibility bus answers, as a desktop session has it.
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "the accessibility bridge did not come up\n");
        return 1;
    }
    QAccessible::installUpdateHandler(receive);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    // A frame with accessibility on, as the first one after a screen reader came.
    view.AppendText("first line heard\r\n");
    waitForFrame();

    int start = 0;
    int end = 0;
    measure("focus", power, [&] {
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&view, &focus);
        // What a screen reader asks of a text that got the focus.
        const int caret = text->cursorPosition();
        return text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end).size();
    });
    measure("sayall_first", power, [&] {
        const int caret = text->cursorPosition();
        const int count = text->characterCount();
        return count > 0 ? text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end).size()
                         : 0;
    });
    measure("whole_text", power, [&] { return text->text(0, -1).size(); });
    measure("arrow", power, [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        waitForFrame();
        const int caret = text->cursorPosition();
        return text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end).size();
    });
    measure("clear", power, [&] {
        view.Clear();
        return qsizetype(0);
    });
    printFigure("accessible_log_rss_mb@1e" + power, logMb, "MB");
    QAccessible::installUpdateHandler(nullptr);
    return 0;
}

// SPDX-License-Identifier: MIT
// Copying a large log, all of it selected, while the device's output goes on arriving, and
// another program (xclip) reading the copy at once and then again: the GUI thread's longest
// hold, the memory the copy adds at its peak, and how long until the reader has it all.
// Runs on X11 (QT_QPA_PLATFORM=xcb under an X server).
//
//   bench_copy [MEGABYTES]   (the log's size, 1024 when left out)
#include "bench/terminal/figures.h"
#include "bench/terminal/logwindow.h"
#include "logview/logview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

namespace {

// The device's rate: a block of 256 bytes every 50 ms.
constexpr int BlockIntervalMs = 50;
constexpr int BlockSize = 256;

// The most the process has held since the last reset, in megabytes.
double peakResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        double kilobytes = 0;
        if (key == "VmHWM:" && status >> kilobytes)
            return kilobytes / 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return NAN;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Watch
{
    double longestTurnMs = 0;
    double seconds = 0;
    qint64 bytesRead = 0;
};

// Does what start does, then turns the event loop with the device's output arriving until
// another program has read the clipboard whole.
Watch readWhile(LogView &view, const std::function<void()> &start)
{
    Watch figures;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        figures.longestTurnMs = qMax(figures.longestTurnMs, (now - lastTurn) / 1e6);
        lastTurn = now;
    });
    const QByteArray block = QByteArray(BlockSize - 2, 'b') + "\r\n";
    QTimer output;
    output.setInterval(BlockIntervalMs);
    QObject::connect(&output, &QTimer::timeout, [&] { view.AppendText(block); });
    QProcess reader;
    clock.start();
    turn.start();
    output.start();
    start();
    reader.start(QStringLiteral("sh"),
                 {"-c", "xclip -o -selection clipboard -t UTF8_STRING | wc -c"});
    while (reader.state() != QProcess::NotRunning)
        QApplication::processEvents(QEventLoop::AllEvents);
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.longestTurnMs = qMax(figures.longestTurnMs, (clock.nsecsElapsed() - lastTurn) / 1e6);
    figures.bytesRead = reader.readAllStandardOutput().trimmed().toLongLong();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::stoi(argv[1]) : 1024;
    QWidget window;
    auto *view = new LogView(&window);
    showAsInTheWindow(window, *view);
    unsigned number = 0;
    for (int i = 0; i < megabytes; ++i)
        view->AppendText(megabyteOfLines(number));
    view->selectAll();
    QApplication::processEvents();

    const double before = residentMegabytes();
    resetPeakResident();
    double copyMs = 0;
    const Watch first = readWhile(*view, [&] {
        QElapsedTimer call;
        call.start();
        view->copy();
        copyMs = call.nsecsElapsed() / 1e6;
    });
    const double added = peakResidentMegabytes() - before;
    const Watch again = readWhile(*view, [] {});
    if (first.bytesRead <= 0 || again.bytesRead != first.bytesRead) {
        std::fprintf(stderr, "the reader got %lld bytes, then %lld\n",
                     static_cast<long long>(first.bytesRead),
                     static_cast<long long>(again.bytesRead));
        return 1;
    }
    printFigure("copy_call_ms", copyMs, "ms");
    printFigure("copy_gui_turn_ms_max", first.longestTurnMs, "ms");
    printFigure("copy_read_s", first.seconds, "s");
    printFigure("copy_added_rss_mb_max", added, "MB");
    const double utf8 = first.bytesRead / double(1 << 20);
    printFigure("copy_utf8_mb", utf8, "MB");
    printFigure("copy_added_rss_per_utf8_mb", added / utf8, "ratio");
    printFigure("copy_reread_gui_turn_ms_max", again.longestTurnMs, "ms");
    printFigure("copy_reread_s", again.seconds, "s");
    return 0;
}

// SPDX-License-Identifier: MIT
// Saving a large log in both forms while the device's output goes on arriving: the speed of
// the save in megabytes of the log per second, and the longest the GUI thread was held
// meanwhile, between two turns of its event loop and in one block's append, which waits for
// the save's reading of the log; and the same for 3 s of output without a save, which is what
// the view of a log that large costs by itself.
//
//   bench_save [MEGABYTES]   (the log's size, 1024 when left out)
#include "bench/terminal/figures.h"
#include "bench/terminal/logwindow.h"
#include "logview/logview.h"
#include "logview/logview_p.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;

// The device's rate: a block of 256 bytes every 50 ms.
constexpr auto BlockInterval = 50ms;
constexpr int BlockSize = 256;
constexpr qint64 BaselineMs = 3000;

struct Watch
{
    double longestTurnMs = 0;
    double longestAppendMs = 0;
    double seconds = 0;
};

// Turns the event loop with the device's output arriving until done() holds.
Watch watch(LogView &view, const std::function<void()> &start, const std::function<bool()> &done)
{
    Watch figures;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    // Each turn of the event loop comes through here: the gap between two is the longest the
    // GUI thread was held by anything else.
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        figures.longestTurnMs = qMax(figures.longestTurnMs, (now - lastTurn) / 1e6);
        lastTurn = now;
    });
    const QByteArray block = QByteArray(BlockSize - 2, 'b') + "\r\n";
    QTimer output;
    output.setInterval(BlockInterval);
    QObject::connect(&output, &QTimer::timeout, [&] {
        QElapsedTimer append;
        append.start();
        view.AppendText(block);
        figures.longestAppendMs = qMax(figures.longestAppendMs, append.nsecsElapsed() / 1e6);
    });
    clock.start();
    start();
    lastTurn = clock.nsecsElapsed();
    turn.start();
    output.start();
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents);
    figures.seconds = clock.nsecsElapsed() / 1e9;
    return figures;
}

void printWatch(const std::string &name, const Watch &figures)
{
    printFigure(name + "_gui_turn_ms_max", figures.longestTurnMs, "ms");
    printFigure(name + "_append_ms_max", figures.longestAppendMs, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::stoi(argv[1]) : 1024;
    QWidget window;
    auto *view = new LogView(&window);
    showAsInTheWindow(window, *view);
    unsigned number = 0;
    for (int i = 0; i < megabytes; ++i)
        view->AppendText(megabyteOfLines(number));
    QApplication::processEvents();

    // The same output on the same log without a save, for what the view costs by itself.
    QElapsedTimer idle;
    printWatch("save_none",
               watch(
                   *view, [&] { idle.start(); }, [&] { return idle.hasExpired(BaselineMs); }));

    // The log's own bytes, line breaks counted.
    const LogStore &store = LogViewPrivate::of(*view).store();
    const double logMegabytes = (store.byteCount() + 2 * (store.lineCount() - 1)) / double(1 << 20);
    QTemporaryDir folder;
    struct Form
    {
        const char *name;
        LogView::SaveForm form;
    };
    for (const Form &form : {Form{"utf8", LogView::SaveForm::Utf8Text},
                             Form{"cp1251", LogView::SaveForm::Cp1251Bytes}}) {
        const QString fileName = folder.filePath(QStringLiteral("log"));
        const Watch figures = watch(
            *view, [&] { view->saveTo(fileName, form.form); }, [&] { return !view->isSaving(); });
        if (!QFile::exists(fileName)) {
            std::fprintf(stderr, "the %s save left no file\n", form.name);
            return 1;
        }
        QFile::remove(fileName);
        const std::string name = std::string("save_") + form.name;
        printFigure(name + "_mb_per_s", logMegabytes / figures.seconds, "MB/s");
        printWatch(name, figures);
    }
    return 0;
}

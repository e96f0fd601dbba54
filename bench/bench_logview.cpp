// SPDX-License-Identifier: MIT
// The log view's cost per 256-byte block, paint included, against the size of the log, and
// the memory the log takes per megabyte received.
#include "terminal/logview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/resource.h>

namespace {

// A block of device text: words and a line break now and then.
QByteArray TextBlock(int size, bool breaks)
{
    QByteArray block;
    for (int i = 0; block.size() < size; ++i) {
        block += i % 5 == 4 ? "value=0x1F " : "status ";
        if (breaks && i % 9 == 8)
            block += "\r\n";
    }
    block.truncate(size);
    return block;
}

std::unique_ptr<LogView> ShownView()
{
    auto view = std::make_unique<LogView>();
    QFont font("Courier New");
    font.setBold(true);
    font.setPixelSize(11);
    view->setFont(font);
    view->resize(433, 322);
    view->show();
    QApplication::processEvents();
    return view;
}

void AppendAndPaint(benchmark::State &state, LogView &view, const QByteArray &block)
{
    for (auto _ : state) {
        view.AppendText(block);
        view.ScrollToEnd();
        view.repaint();
    }
    state.SetBytesProcessed(state.iterations() * block.size());
}

void BM_AppendBlock(benchmark::State &state)
{
    auto view = ShownView();
    // Lines the size of a full hex line, added in large appends to be quick.
    const QByteArray line = TextBlock(48, false) + "\r\n";
    const QByteArray chunk = line.repeated(10000);
    for (qsizetype lines = 0; lines < state.range(0); lines += 10000)
        view->AppendText(chunk.first(qMin<qsizetype>(10000, state.range(0) - lines) * line.size()));
    AppendAndPaint(state, *view, TextBlock(256, true));
}
BENCHMARK(BM_AppendBlock)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_AppendToLongLine(benchmark::State &state)
{
    auto view = ShownView();
    view->setWordWrap(true);
    view->AppendText(TextBlock(1 << 20, false));
    AppendAndPaint(state, *view, TextBlock(256, false));
}
BENCHMARK(BM_AppendToLongLine)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

long ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Resident memory taken per megabyte of device output: text appended as it comes, or shown
// as hex lines of 16 bytes (three characters a byte).
void BM_Memory(benchmark::State &state)
{
    const bool hex = state.range(0) != 0;
    const int megabytes = 16;
    double perMegabyte = 0;
    for (auto _ : state) {
        auto view = ShownView();
        const long before = ResidentKb();
        const QByteArray block = TextBlock(256, true);
        const QByteArray hexLine = QByteArray("3F ").repeated(16);
        for (int i = 0; i < megabytes * 4096; ++i) {
            // The event loop runs between blocks; it frees what the scroll bar posts.
            if (i % 64 == 0)
                QApplication::processEvents();
            if (hex) {
                for (int line = 0; line < 16; ++line)
                    view->AddLine(hexLine);
            } else {
                view->AppendText(block);
                view->ScrollToEnd();
            }
        }
        view->repaint();
        perMegabyte = (ResidentKb() - before) / 1024.0 / megabytes;
    }
    state.counters["MB_per_MB"] = perMegabyte;
}
BENCHMARK(BM_Memory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The device's steady output as the program sees it: a block every 50 ms, shown and scrolled
// to the end by the event loop. Reports the share of one core the whole process takes.
void BM_Stream(benchmark::State &state)
{
    auto view = ShownView();
    const QByteArray block = TextBlock(256, true);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        view->AppendText(block);
        view->ScrollToEnd();
    });
    double share = 0;
    for (auto _ : state) {
        poll.start(50);
        const double before = ProcessCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        share = (ProcessCpuSeconds() - before) / (clock.elapsed() / 1000.0) * 100;
        poll.stop();
    }
    state.counters["core_percent"] = share;
}
BENCHMARK(BM_Stream)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

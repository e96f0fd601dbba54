// SPDX-License-Identifier: MIT
// A week of the device's full-rate output, 256 bytes every 50 ms, pushed through the window's
// log view as fast as it goes, a frame drawn every 100000 blocks: the resident memory it ends
// with and on the way, the cost of a block at the start and at the end, the line and row
// counts against counts taken from the input, a copy from the middle against its text, and
// the time it took.
//
//   bench_week text|hex [HOURS]   (HOURS of output, a week when left out)
#include "bench/terminal/figures.h"
#include "bench/terminal/logwindow.h"
#include "logview/loglayout.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "terminal/logrender.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int BlockSize = 256;
constexpr qsizetype BlocksPerHour = 3600 * 20;
constexpr qsizetype FrameEvery = 100'000;
constexpr qsizetype Sampled = 20'000;

// The lines the stream scenario sends, one after another, cut into blocks.
class TextSource
{
public:
    QByteArray line(unsigned number) const
    {
        char text[96];
        const int size = std::snprintf(text, sizeof text,
                                       "[%8u.%03u] stream: seq=%u adc=%4u vbat=3.30V temp=24.5C",
                                       number / 20, number % 20 * 50, number, (number * 37) % 4096);
        return QByteArray(text, size);
    }
    // A full block; with last, what is left, so that every line sent is whole.
    QByteArray block(bool last = false)
    {
        while (m_pending.size() < BlockSize && !last) {
            m_pending += line(++m_number) + "\r\n";
        }
        QByteArray block = m_pending.first(qMin<qsizetype>(BlockSize, m_pending.size()));
        m_pending.remove(0, block.size());
        return block;
    }

private:
    QByteArray m_pending;
    unsigned m_number = 0;
};

// Varied binary: every byte value, in no order.
class BinarySource
{
public:
    QByteArray block()
    {
        QByteArray block(BlockSize, '\0');
        for (char &byte : block) {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            byte = char(m_state >> 24);
        }
        return block;
    }

private:
    quint64 m_state = 0x9E3779B97F4A7C15;
};

struct Window
{
    Window() { showAsInTheWindow(window, view); }
    QWidget window;
    LogView &view = *new LogView(&window);
    // One instant for every block: the separator comes once, before the first.
    LogRenderer renderer{view, [] { return false; }, [] { return TDateTime(46000.5); }};
};

void run(bool hex, qsizetype hours)
{
    const auto started = std::chrono::steady_clock::now();
    const char *mode = hex ? "hex" : "text";
    const auto name = [&](const char *figure) {
        return std::string("week_") + mode + "_" + figure;
    };
    Window window;
    const LogLayout &layout = LogViewPrivate::of(window.view).layout();
    const qsizetype blocks = hours * BlocksPerHour;
    const double before = residentMegabytes();

    // Counted from the input: the separator is line 0 with its row, its text's length known.
    qsizetype lines = 1;
    qsizetype rows = 1;
    qsizetype offset = 0;
    // The middle, or where the accessible text's int offsets still reach.
    const qsizetype middleLine =
        qMin<qsizetype>(blocks * (hex ? BlockSize / 16 : 4) / 2, INT_MAX / 64) + 7;
    qsizetype middleOffset = -1;
    QByteArray middleText;
    const auto seen = [&](const QByteArray &line) {
        if (lines == middleLine)
            middleOffset = offset;
        if (lines >= middleLine && lines < middleLine + 3)
            middleText += line + '\n';
        offset += line.size() + 1;
        rows += LogLayout::rowsOf(line, layout.columns(), true);
        ++lines;
    };
    // The breaks as the text's rules make them: a CR LF split between two blocks is two.
    QByteArray current;
    const auto scan = [&](const QByteArray &bytes) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\r' && bytes[i] != '\n') {
                current += bytes[i];
                continue;
            }
            seen(std::exchange(current, {}));
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        }
    };
    TextSource text;
    BinarySource binary;
    const auto show = [&](const QByteArray &bytes) {
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        if (hex)
            window.renderer.ShowHex(data, int32_t(bytes.size()));
        else
            window.renderer.ShowText(data, int32_t(bytes.size()));
    };
    qsizetype separator = 0;
    double startCost = 0;
    double sampleStart = processSeconds();
    for (qsizetype block = 0; block < blocks; ++block) {
        const QByteArray bytes = hex ? binary.block() : text.block();
        show(bytes);
        if (block == 0)
            separator = window.view.text().indexOf("\r\n") + 1;
        for (qsizetype at = 0; hex && at < BlockSize; at += 16)
            seen(bytes.mid(at, 16).toHex(' ').toUpper() + ' ');
        if (!hex)
            scan(bytes);
        if ((block + 1) % FrameEvery == 0) {
            LogViewPrivate::of(window.view).present();
            QApplication::processEvents();
        }
        if (block + 1 == Sampled)
            startCost = (processSeconds() - sampleStart) * 1e6 / Sampled;
        if (block + 1 == blocks - Sampled)
            sampleStart = processSeconds();
        if ((block + 1) % BlocksPerHour == 0)
            printFigure(name("rss_mb") + '@' + std::to_string((block + 1) / BlocksPerHour),
                        residentMegabytes() - before, "MB");
    }
    const double endCost = (processSeconds() - sampleStart) * 1e6 / Sampled;
    if (!hex) {
        const QByteArray rest = text.block(true);
        show(rest);
        scan(rest);
    }
    LogViewPrivate::of(window.view).present();
    QApplication::processEvents();
    const double megabytes = double(blocks) * BlockSize / (1 << 20);
    printFigure(name("rss_per_mb"), (residentMegabytes() - before) / megabytes, "MB/MB");
    printFigure(name("block_us_start"), startCost, "us");
    printFigure(name("block_us_end"), endCost, "us");
    printFigure(name("lines_ok"), window.view.lineCount() == lines ? 1 : 0, "bool");
    printFigure(name("rows_ok"), layout.rowCount() == rows + 1 ? 1 : 0, "bool");
    QAccessibleTextInterface *access =
        QAccessible::queryAccessibleInterface(&window.view)->textInterface();
    const qsizetype from = separator + middleOffset;
    access->setSelection(0, int(from), int(from + middleText.size()));
    printFigure(name("copy_ok"), window.view.selectedText() == QString::fromLatin1(middleText),
                "bool");
    printFigure(name("seconds"),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                "s");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string mode = argc >= 2 ? argv[1] : "";
    const qsizetype hours = argc >= 3 ? std::stoll(argv[2]) : 7 * 24;
    if ((mode != "text" && mode != "hex") || hours < 1) {
        std::fprintf(stderr, "usage: bench_week text|hex [HOURS]\n");
        return 2;
    }
    run(mode == "hex", hours);
    return 0;
}

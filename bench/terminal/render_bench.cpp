// SPDX-License-Identifier: MIT
// The cost of showing one 256-byte block in the window's log view, paint included,
// against the size of the log and against a view that rewrites its whole text for every
// block; and the resident memory the log takes per megabyte of device output.
//
//   bench_render blocks | long-line | memory-text | memory-hex
//
// Each memory figure runs in a process of its own, so that memory one test freed and the
// allocator kept does not hide the next one's growth.
#include "bench/terminal/figures.h"
#include "bench/terminal/logwindow.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "terminal/logrender.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int BlockSize = 256;
const std::vector<qsizetype> LogSizes{0, 10'000, 100'000, 1'000'000};
const std::vector<qsizetype> NaiveLogSizes{10'000, 100'000};

// Typical debug output: lines of about 60 characters, or with breaks one run of words.
QByteArray deviceText(qsizetype size, bool breaks)
{
    QByteArray text;
    for (unsigned i = 0; text.size() < size; ++i) {
        text += QByteArray("[") + QByteArray::number(100000 + i) +
                ".250] status: counter=" + QByteArray::number(i % 9973) + " vbat=3.29V temp=24.5C";
        text += breaks ? "\r\n" : " ";
    }
    text.truncate(size);
    return text;
}

// "name@lines", the name of a figure measured on a log of that many lines.
std::string at(const char *name, qsizetype lines)
{
    return std::string(name) + '@' + std::to_string(lines);
}

const unsigned char *bytes(const QByteArray &block)
{
    return reinterpret_cast<const unsigned char *>(block.constData());
}

// The log view as the window shows it; the blocks go through the window's renderer.
struct ShownWindow
{
    ShownWindow() { showAsInTheWindow(window, view); }
    // Fills the log with lines of log-like text, in large appends to be quick.
    void fill(qsizetype lines)
    {
        const QByteArray chunk = deviceText(60 * 10'000, true);
        while (view.lineCount() < lines) {
            const qsizetype missing = lines - view.lineCount();
            const QByteArray part = missing >= 10'000 ? chunk : chunk.first(60 * missing);
            renderer.ShowText(bytes(part), part.size());
        }
        QApplication::processEvents();
    }
    // Shows one block as the poller hands it over, and draws it with the next paint: while
    // blocks stream the view draws a frame for several, which would hide the cost of one.
    void show(const QByteArray &block, bool hex)
    {
        if (hex)
            renderer.ShowHex(bytes(block), int32_t(block.size()));
        else
            renderer.ShowText(bytes(block), int32_t(block.size()));
        LogViewPrivate::of(view).present();
    }
    QWidget window;
    LogView &view = *new LogView(&window);
    // The benchmark calls ShowText and ShowHex itself, so the switch is never asked.
    LogRenderer renderer{view, [] { return false; }};
};

// What a naive design does with a text block: reads the whole text, appends, turns every
// line break into one form, writes it all back and scrolls to the end.
void naiveShowText(QPlainTextEdit &edit, const QByteArray &block)
{
    QString text = edit.toPlainText() + QString::fromLatin1(block);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    edit.setPlainText(text);
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
}

// And with a hex block: one appended line per 16 bytes, the view following the end.
void naiveShowHex(QPlainTextEdit &edit, const QByteArray &block)
{
    for (qsizetype start = 0; start < block.size(); start += 16)
        edit.appendPlainText(QString::fromLatin1(block.mid(start, 16).toHex(' ').toUpper()));
}

struct NaiveWindow
{
    NaiveWindow(const QFont &font, qsizetype lines)
    {
        edit.setFont(font);
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.resize(433, 322);
        QString text = QString::fromLatin1(deviceText(60 * lines, true));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        edit.setPlainText(text);
        edit.show();
        QApplication::processEvents();
    }
    QPlainTextEdit edit;
};

void blocks()
{
    const QByteArray block = deviceText(BlockSize, true);
    std::map<qsizetype, double> text;
    std::map<qsizetype, double> hex;
    QFont font;
    for (const qsizetype lines : LogSizes) {
        ShownWindow window;
        window.fill(lines);
        font = window.view.font();
        text[lines] = meanMicroseconds([&] { window.show(block, false); }, 200);
        hex[lines] = meanMicroseconds([&] { window.show(block, true); }, 200);
        printFigure(at("render_text_block_us", lines), text[lines], "us");
        printFigure(at("render_hex_block_us", lines), hex[lines], "us");
    }
    printFigure("render_text_growth", text[LogSizes.back()] / text[0], "x");
    printFigure("render_hex_growth", hex[LogSizes.back()] / hex[0], "x");
    printFigure("render_hex_text_ratio", hex[0] / text[0], "x");

    for (const qsizetype lines : NaiveLogSizes) {
        NaiveWindow textWindow(font, lines);
        const double naiveText = meanMicroseconds([&] { naiveShowText(textWindow.edit, block); },
                                                  lines >= 100'000 ? 5 : 20, 1);
        NaiveWindow hexWindow(font, lines);
        const double naiveHex =
            meanMicroseconds([&] { naiveShowHex(hexWindow.edit, block); }, 200, 1);
        printFigure(at("render_text_block_us_naive", lines), naiveText, "us");
        printFigure(at("render_text_naive_ratio", lines), naiveText / text[lines], "x");
        printFigure(at("render_hex_block_us_naive", lines), naiveHex, "us");
        printFigure(at("render_hex_naive_ratio", lines), naiveHex / hex[lines], "x");
    }
}

void longLine()
{
    ShownWindow window;
    window.view.setWordWrap(true);
    const QByteArray line = deviceText(1 << 20, false);
    window.renderer.ShowText(bytes(line), line.size());
    QApplication::processEvents();
    const QByteArray block = deviceText(BlockSize, false);
    printFigure("render_long_line_us", meanMicroseconds([&] { window.show(block, false); }, 100),
                "us");
}

// Resident growth per megabyte of device output, each block shown and painted as the
// program would. The real device sends about 5 kB/s, which would take hours for this.
void memory(bool hex)
{
    constexpr int Megabytes = 8;
    ShownWindow window;
    const QByteArray block = deviceText(BlockSize, true);
    const double before = residentMegabytes();
    for (int i = 0; i < Megabytes * (1 << 20) / BlockSize; ++i) {
        window.show(block, hex);
        QApplication::processEvents();
    }
    printFigure(hex ? "rss_per_mb_hex" : "rss_per_mb_text",
                (residentMegabytes() - before) / Megabytes, "MB/MB");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string section = argc == 2 ? argv[1] : "";
    if (section == "blocks")
        blocks();
    else if (section == "long-line")
        longLine();
    else if (section == "memory-text" || section == "memory-hex")
        memory(section == "memory-hex");
    else {
        std::fprintf(stderr, "usage: bench_render blocks|long-line|memory-text|memory-hex\n");
        return 2;
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// What the review of the log costs beside the window's log view: the resident memory a review
// adds to a log of 10^6 and of 10^8 characters; the processor time of one 256-byte block,
// shown and drawn, with no review, with one that follows the end and with one held on the
// log's start; and the find's speed over a long log with the longest it held the GUI thread.
//
//   bench_review memory-text POWER | memory-hex POWER | blocks | find
//
// (POWER: a log of 10^POWER characters.)
//
// Each memory figure runs in a process of its own, so that memory one run freed and the
// allocator kept does not hide the next one's growth.
#include "bench/terminal/figures.h"
#include "bench/terminal/logwindow.h"
#include "logview/logfindbar.h"
#include "logview/logreview.h"
#include "logview/logsearch.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "terminal/logrender.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int BlockSize = 256;

// The stream's lines, about 64 characters each, one of every 97 with an error in it.
QByteArray streamText(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 100);
    for (unsigned i = 0; text.size() < size; ++i) {
        text += "[" + QByteArray::number(i / 20) + "." + QByteArray::number(i % 20 * 50) +
                "] stream: seq=" + QByteArray::number(i) + (i % 97 ? " adc=1234" : " ERROR") +
                " vbat=3.30V temp=24.5C\r\n";
    }
    text.truncate(size);
    return text;
}

const unsigned char *bytes(const QByteArray &block)
{
    return reinterpret_cast<const unsigned char *>(block.constData());
}

struct ShownWindow
{
    ShownWindow() { showAsInTheWindow(window, view); }
    // Fills the log up to characters of text or of hex lines, a block's worth at a time
    // for hex (each block's lines), large appends for text.
    void fill(qsizetype characters, bool hex)
    {
        const QByteArray chunk = streamText(hex ? BlockSize : 1 << 20);
        while (LogText::length(LogViewPrivate::of(view).store()) < characters) {
            if (hex)
                renderer.ShowHex(bytes(chunk), int32_t(chunk.size()));
            else
                renderer.ShowText(bytes(chunk), int32_t(chunk.size()));
        }
        QApplication::processEvents();
    }
    void openReview()
    {
        showReview();
        QApplication::processEvents();
    }
    void showReview()
    {
        review = std::make_unique<LogReview>(view);
        review->show();
    }
    QWidget window;
    LogView &view = *new LogView(&window);
    LogRenderer renderer{view, [] { return false; }};
    std::unique_ptr<LogReview> review;
};

// The memory of a log of 10^power characters, and what a review opened on it adds.
void memory(bool hex, int power)
{
    const char *mode = hex ? "hex" : "text";
    const double start = residentMegabytes();
    ShownWindow shown;
    shown.fill(qsizetype(std::pow(10, power)), hex);
    const double live = residentMegabytes();
    // Opening lays the whole log out at the review's width, once, in slices on the event
    // loop: the longest the GUI thread is held at a time, and the time until it is laid out.
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // The review is made and shown in one turn of the event loop, as by the key.
    const Clock::time_point opening = Clock::now();
    shown.showReview();
    double longestHold = since(opening);
    const LogViewPrivate &review = LogViewPrivate::of(shown.review->view());
    do {
        const Clock::time_point turn = Clock::now();
        QApplication::processEvents();
        longestHold = std::max(longestHold, since(turn));
    } while (review.layingOut());
    const double opened = since(opening);
    const double withReview = residentMegabytes();
    const std::string size = "1e" + std::to_string(power);
    printFigure(std::string("review_") + mode + "_log_rss_mb@" + size, live - start, "MB");
    printFigure(std::string("review_") + mode + "_added_rss_mb@" + size, withReview - live, "MB");
    printFigure(std::string("review_") + mode + "_open_ms@" + size, opened, "ms");
    printFigure(std::string("review_") + mode + "_open_longest_hold_ms@" + size, longestHold, "ms");
}

void blocks()
{
    for (const bool hex : {false, true}) {
        const std::string mode = hex ? "hex" : "text";
        const QByteArray block = streamText(BlockSize);
        // The window's view draws its frame with every block, as after a pause; the review
        // at its own pace, or with every block too.
        const auto cost = [&](ShownWindow &shown, bool drawReview) {
            return meanMicroseconds(
                [&] {
                    if (hex)
                        shown.renderer.ShowHex(bytes(block), BlockSize);
                    else
                        shown.renderer.ShowText(bytes(block), BlockSize);
                    LogViewPrivate::of(shown.view).present();
                    if (drawReview)
                        LogViewPrivate::of(shown.review->view()).present();
                },
                2000);
        };
        ShownWindow shown;
        shown.fill(6'000'000, hex);
        printFigure("review_block_us_" + mode + "@closed", cost(shown, false), "us");
        shown.openReview();
        printFigure("review_block_us_" + mode + "@following", cost(shown, false), "us");
        printFigure("review_block_us_" + mode + "@following_drawn", cost(shown, true), "us");
        shown.review->view().verticalScrollBar()->setValue(0);
        printFigure("review_block_us_" + mode + "@held", cost(shown, false), "us");
        shown.review.reset();
        printFigure("review_block_us_" + mode + "@closed_again", cost(shown, false), "us");
    }
}

void find()
{
    // A gigabyte of text, and hex lines showing a hundred megabytes more.
    auto document = std::make_shared<LogDocument>();
    const QByteArray chunk = streamText(1 << 24);
    for (int i = 0; i < 64; ++i)
        document->appendText(chunk);
    const qsizetype text = LogText::length(document->store());
    const QByteArray hexLine = "45 52 52 4F 52 20 73 74 72 65 61 6D 3A 20 73 65 ";
    for (int i = 0; i < 2'000'000; ++i)
        document->addLine(hexLine);
    const qsizetype all = LogText::length(document->store());
    using Clock = LogSearch::Clock;
    // The first search is the one that first reads the log's memory back since it was
    // written; the others find it read once.
    const std::string cyrillic = "\xCE\xD8\xC8\xC1\xCA\xC0";
    const std::pair<std::string, std::string> patterns[] = {
        {"first", cyrillic}, {"latin", "error"}, {"cyrillic", cyrillic}, {"every_line", "stream:"}};
    for (const auto &[name, pattern] : patterns) {
        LogSearch search(document);
        search.setPattern(QByteArray::fromStdString(pattern));
        std::vector<double> slices;
        const Clock::time_point start = Clock::now();
        for (bool done = false; !done;) {
            const Clock::time_point slice = Clock::now();
            done = search.searchUntil(slice + LogFindBar::Slice);
            slices.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - slice).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        printFigure("find_gb_per_s_" + name, all / seconds / 1e9, "GB/s");
        // The longest hold of the GUI thread, and the one that 99 in a hundred stay within:
        // the machine's other work may stretch a few.
        printFigure("find_longest_slice_ms_" + name, percentile(slices, 1), "ms");
        printFigure("find_slice_ms_p99_" + name, percentile(slices, 0.99), "ms");
        if (name == "latin")
            printFigure("find_matches_latin", double(search.count()), "matches");
    }
    // The hex lines alone, for bytes that are not there: what a log of hex output costs.
    {
        auto hex = std::make_shared<LogDocument>();
        for (int i = 0; i < 2'000'000; ++i)
            hex->addLine(hexLine);
        LogSearch search(hex);
        search.setPattern("4f 4b");
        const Clock::time_point start = Clock::now();
        while (!search.searchUntil(Clock::now() + LogFindBar::Slice))
            ;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        printFigure("find_gb_per_s_hex", LogText::length(hex->store()) / seconds / 1e9, "GB/s");
    }
    printFigure("find_log_gb", all / 1e9, "GB");
    printFigure("find_log_text_share", double(text) / all, "ratio");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string section = argc >= 2 ? argv[1] : "";
    if ((section == "memory-text" || section == "memory-hex") && argc == 3)
        memory(section == "memory-hex", std::atoi(argv[2]));
    else if (section == "blocks")
        blocks();
    else if (section == "find")
        find();
    else {
        std::fprintf(stderr,
                     "usage: bench_review memory-text POWER|memory-hex POWER|blocks|find\n");
        return 2;
    }
    return 0;
}

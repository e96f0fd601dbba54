// SPDX-License-Identifier: MIT
// The window of the log that assistive technology reads, on a text made of arithmetic: lines
// of one length, as many as make a log far past 2^31 characters, at no cost in memory.
#include "logview/logtextwindow.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using Range = LogTextWindow::Range;
using Change = LogTextWindow::Change;
// The window's range and the text of a single change are both held to this many characters.
constexpr qsizetype Max = LogTextWindow::MaxCharacters;

// Lines of LineLength characters with their line break; the last has none.
constexpr qsizetype LineLength = 100;

LogTextWindow::Text linesOf(qsizetype lineCount)
{
    return {lineCount * LineLength - 1, lineCount, [](qsizetype line) { return line * LineLength; },
            [lineCount](qsizetype offset) { return qMin(offset / LineLength, lineCount - 1); }};
}

// One line of length characters.
LogTextWindow::Text oneLine(qsizetype length)
{
    return {length, 1, [](qsizetype) { return qsizetype(0); },
            [](qsizetype) { return qsizetype(0); }};
}

// The window that the changes make of before: each one must fit where it is said to be.
Range applied(Range before, const std::vector<Change> &changes)
{
    // Changes are replayed in order, each position counted from the start of the window as the
    // changes before it left it. On [100, 300), inserting [300, 400) at position 200 gives [100,
    // 400); removing [100, 200) at position 0 then gives [200, 400). Only an empty window may take
    // text from elsewhere in the log, which is how a jump is told.
    for (const Change &change : changes) {
        const qsizetype size = change.text.size();
        EXPECT_LE(size, Max) << "a change costs at most the window";
        if (change.inserted && change.position == 0 && change.text.end == before.begin)
            before.begin -= size;
        else if (change.inserted && change.position == before.size() &&
                 change.text.begin == before.end)
            before.end += size;
        else if (!change.inserted && change.position == 0 && change.text.begin == before.begin)
            before.begin += size;
        else if (!change.inserted && change.position + size == before.size() &&
                 change.text.end == before.end)
            before.end -= size;
        else if (change.inserted && change.position == 0 && before.size() == 0)
            before = change.text;
        else
            ADD_FAILURE() << "a change that does not fit: " << change.position << " " << size;
    }
    return before;
}

// The window placed at the log's end as a view that follows it shows it.
std::vector<Change> placeAtEnd(LogTextWindow &window, const LogTextWindow::Text &text)
{
    // The caret is at the start of the last line and the view shows up to 41 lines ending there.
    // In a log of 10 lines, last is 9 and qMax stops the view's first line at 0.
    const qsizetype last = text.lineCount - 1;
    return window.place(text, text.lineStart(last), qMax<qsizetype>(0, last - 40), last);
}

TEST(TextWindow, TheNewestLineOfALogPast2To31CharactersIsReadRight)
{
    // 30,000,000 lines of 100 characters, less the last line break, make 2,999,999,999, above the
    // INT_MAX of 2,147,483,647.
    const LogTextWindow::Text text = linesOf(30'000'000);
    ASSERT_GT(text.length, qsizetype(INT_MAX));
    LogTextWindow window;
    placeAtEnd(window, text);
    const Range range = window.range();
    EXPECT_EQ(range.end, text.length);
    EXPECT_LE(range.size(), Max);
    EXPECT_GT(range.size(), 40 * LineLength) << "the view's lines and more";
    EXPECT_EQ(range.begin % LineLength, 0) << "whole lines";
    const qsizetype newest = text.lineStart(text.lineCount - 1);
    // Offsets handed out count from the window's start, so they fit an int even where the log's
    // own offset does not. toLog() must lead back to the same place.
    EXPECT_EQ(window.fromLog(newest), newest - range.begin);
    EXPECT_LT(window.fromLog(newest), qsizetype(INT_MAX));
    EXPECT_EQ(window.toLog(int(window.fromLog(newest))), newest);
    EXPECT_EQ(window.toLog(-5), range.begin) << "clamped to the window";
    // Twice the window's longest is past its end whatever it holds now. The product is computed as
    // an int, so Max must stay below 2^30.
    EXPECT_EQ(window.toLog(int(Max) * 2), range.end);
}

TEST(TextWindow, AGrowingLogIsToldOnlyWhatCameAndLosesItsFrontPastTheLongest)
{
    LogTextWindow window;
    const std::vector<Change> first = placeAtEnd(window, linesOf(10));
    EXPECT_EQ(window.range(), (Range{0, linesOf(10).length})) << "a short log whole";
    EXPECT_EQ(applied({}, first), window.range());
    bool lostItsFront = false;
    // Seven lines add 700 characters a step, up to nearly 500,000 in all, which has to be more
    // than Max for the front to be lost at all.
    for (qsizetype lines = 11; lines < 5000; lines += 7) {
        SCOPED_TRACE(lines);
        const Range before = window.range();
        const LogTextWindow::Text text = linesOf(lines);
        const std::vector<Change> changes = placeAtEnd(window, text);
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(applied(before, changes), window.range());
        EXPECT_EQ(window.range().end, text.length) << "the newest line is in it";
        EXPECT_LE(window.range().size(), Max);
        if (window.range().begin == before.begin) {
            ASSERT_EQ(changes.size(), 1u) << "while it may grow, only the new text";
            EXPECT_TRUE(changes[0].inserted);
            // The new text goes in right behind the old, beginning with the line break that the
            // former last line did not have.
            EXPECT_EQ(changes[0].position, before.size());
        } else {
            lostItsFront = true;
            EXPECT_GT(text.length - before.begin, Max) << "only once it would pass its longest";
            // The front is removed before the new text is added, so a replay in this order starts
            // with the removal at position 0.
            EXPECT_FALSE(changes[0].inserted);
            EXPECT_EQ(changes[0].position, 0);
        }
    }
    EXPECT_TRUE(lostItsFront);
}

TEST(TextWindow, StaysWhileTheCaretMovesInsideAndMovesOnAtItsLastLine)
{
    const LogTextWindow::Text text = linesOf(1'000'000);
    LogTextWindow window;
    const qsizetype middle = 500'000;
    // place() takes the caret as an offset in the log, but the view as its first and last line.
    window.place(text, text.lineStart(middle), middle, middle + 40);
    const Range placed = window.range();
    EXPECT_LT(placed.begin, text.lineStart(middle - 100)) << "lines to spare before";
    EXPECT_GT(placed.end, text.lineStart(middle + 140)) << "and after";
    // Line by line down, as the arrow keys or say all go.
    qsizetype line = middle;
    while (window.range() == placed) {
        ++line;
        // A call that leaves the range alone must report no changes, or a reader would be told of
        // text that did not change.
        EXPECT_TRUE(window.place(text, text.lineStart(line), line - 40, line).empty() ||
                    window.range() != placed);
    }
    // placed.end is where the line after the caret's would start, so the caret is on the window's
    // last line, not yet outside it. Moving this early means there is a next line to read on to.
    EXPECT_EQ(text.lineStart(line + 1), placed.end) << "it moved on at its last line";
    EXPECT_GT(window.range().end, text.lineStart(line + 100)) << "with lines ahead of the caret";
    EXPECT_LT(window.range().begin, text.lineStart(line)) << "and a few behind";
}

TEST(TextWindow, AViewScrolledAlongTheWindowKeepsItAndOneThatLeavesItMovesIt)
{
    const LogTextWindow::Text text = linesOf(1'000'000);
    LogTextWindow window;
    const qsizetype caret = 500'000;
    window.place(text, text.lineStart(caret), caret - 20, caret);
    const Range placed = window.range();
    // end is exclusive, so the window's last character is at end - 1. The loop's last views reach
    // below this line, and the window still stays because their top line is inside it.
    const qsizetype lastLine = text.lineOf(placed.end - 1);
    // Say all scrolls the view to each line it reads, up to the window's last line.
    for (qsizetype top = caret; top <= lastLine; top += 13)
        EXPECT_TRUE(window.place(text, text.lineStart(caret), top, top + 20).empty()) << top;
    EXPECT_EQ(window.range(), placed);
    // A view scrolled past the window, its caret still near enough.
    const qsizetype away = lastLine + 10;
    // The view now starts ten lines below the window while the caret has not moved. The new window
    // has to hold both, which the checks below ask for at each end.
    const std::vector<Change> changes = window.place(text, text.lineStart(caret), away, away + 20);
    EXPECT_EQ(applied(placed, changes), window.range());
    EXPECT_LE(window.range().begin, text.lineStart(caret));
    // The start of line away + 21 is the end of the view's last line, away + 20, with its line
    // break.
    EXPECT_GE(window.range().end, text.lineStart(away + 21)) << "the view is in it";
}

TEST(TextWindow, CaretPastAnEdgeFindsMostOfTheNewWindowAhead)
{
    const LogTextWindow::Text text = linesOf(1'000'000);
    for (const qsizetype step : {qsizetype(1), qsizetype(-1)}) {
        SCOPED_TRACE(step);
        LogTextWindow window;
        qsizetype line = 500'000;
        // The view is the caret's line alone, so the caret by itself decides when the window
        // moves.
        window.place(text, text.lineStart(line), line, line);
        const Range placed = window.range();
        while (window.range() == placed) {
            line += step;
            window.place(text, text.lineStart(line), line, line);
        }
        // Going down, the caret must land in the first quarter, going up in the last. Reading on
        // in the same direction then has over three quarters of the window ahead before it must
        // move again.
        const qsizetype at = window.fromLog(text.lineStart(line));
        if (step > 0)
            EXPECT_LT(at, window.range().size() / 4) << "near its start";
        else
            EXPECT_GT(at, window.range().size() * 3 / 4) << "near its end";
    }
}

TEST(TextWindow, ACaretFarAwayIsReadWhereItIs)
{
    const LogTextWindow::Text text = linesOf(1'000'000);
    LogTextWindow window;
    const Range before = window.range();
    const std::vector<Change> first = placeAtEnd(window, text);
    EXPECT_EQ(applied(before, first), window.range());
    const Range atEnd = window.range();
    // The user reads far up while the view stays at the end.
    const std::vector<Change> changes =
        window.place(text, text.lineStart(10), text.lineCount - 41, text.lineCount - 1);
    // The old and new windows share no text, so the jump is one removal of everything and one
    // insertion. The caret decides here: the view at the log's end is left outside.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].text, atEnd) << "all of the window before goes";
    EXPECT_TRUE(changes[1].inserted);
    EXPECT_EQ(changes[1].text, window.range());
    EXPECT_EQ(window.range().begin, 0);
    EXPECT_EQ(window.fromLog(text.lineStart(10)), text.lineStart(10));
}

TEST(TextWindow, ALineLongerThanTheWindowIsReadAroundTheCaret)
{
    // The cast comes before the shift because 3 << 30 does not fit an int. The caret at 2^31 is
    // just past INT_MAX, and with a single line of 3 * 2^30 characters the window cannot be made
    // of whole lines.
    const LogTextWindow::Text text = oneLine(qsizetype(3) << 30);
    LogTextWindow window;
    const qsizetype caret = qsizetype(2) << 30;
    window.place(text, caret, 0, 0);
    EXPECT_LE(window.range().size(), Max);
    EXPECT_LE(window.range().begin, caret);
    EXPECT_GT(window.range().end, caret);
}

TEST(TextWindow, AClearGivesBackWhatItHeld)
{
    LogTextWindow window;
    const LogTextWindow::Text text = linesOf(100'000);
    placeAtEnd(window, text);
    const Range held = window.range();
    // clear() returns the range it gave up, so the caller can still tell which text went. The
    // window is then like a new one: three lines give [0, 299) as insertions into nothing.
    EXPECT_EQ(window.clear(), held);
    EXPECT_EQ(window.range(), Range{});
    const std::vector<Change> changes = placeAtEnd(window, linesOf(3));
    EXPECT_EQ(window.range(), (Range{0, linesOf(3).length}));
    EXPECT_EQ(applied({}, changes), window.range());
}

} // namespace

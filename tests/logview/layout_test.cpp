// SPDX-License-Identifier: MIT
// Wrapping lines into rows, and the view's rows and scroll bar.
#include "logview/loglayout.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/logview/shownview.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Wraps log lines into rows and compares the result with expected rows, at three levels. First the
// static functions of LogLayout split single lines. Then layouts over a growing LogStore, made in
// pieces, with a stride or in slices, are compared row by row with a plain layout of the same
// text. Last, a shown LogView is resized, filled, scrolled and cleared, and its scroll bar is
// checked against the row count. In the layout tests a layout reserves room before the store grows
// and updates after it. The random input has fixed seeds, so a failure repeats.
std::vector<QByteArray> wrappedRows(const QByteArray &line, int columns, bool wordWrap)
{
    std::vector<QByteArray> rows;
    qsizetype begin = 0;
    // The test comes after the body so that an empty line still gives one row, an empty one. Each
    // row starts where the last ended, so rowEnd must return more than begin for a line with text
    // left, or the loop would not end.
    do {
        const qsizetype end = LogLayout::rowEnd(line, begin, columns, wordWrap);
        rows.push_back(line.sliced(begin, end - begin));
        begin = end;
    } while (begin < line.size());
    return rows;
}

struct CellsCase
{
    // The length of the line, in bytes; each byte takes one cell.
    int cells;
    int columns;
    qsizetype rows;
};

class RowsOfLine : public testing::TestWithParam<CellsCase>
{
};

TEST_P(RowsOfLine, WithoutSpacesWrapAtTheWidth)
{
    const QByteArray line(GetParam().cells, 'x');
    // With no space to break after, the count is the length divided by the width, rounded up, but
    // at least 1: 21 cells in 10 columns give 3 rows, and 1000000 in 61 give 16394, the last
    // holding 27 cells.
    EXPECT_EQ(LogLayout::rowsOf(line, GetParam().columns, true), GetParam().rows);
    // Without word wrap the width plays no part: even the line of 1000000 cells stays one row.
    EXPECT_EQ(LogLayout::rowsOf(line, GetParam().columns, false), 1);
}

INSTANTIATE_TEST_SUITE_P(Cells, RowsOfLine,
                         testing::Values(CellsCase{0, 10, 1}, CellsCase{1, 10, 1},
                                         CellsCase{10, 10, 1}, CellsCase{11, 10, 2},
                                         CellsCase{20, 10, 2}, CellsCase{21, 10, 3},
                                         CellsCase{5, 1, 5}, CellsCase{1000000, 61, 16394}));

struct WrapCase
{
    const char *line;
    int columns;
    std::vector<QByteArray> rows;
};

class WordWrap : public testing::TestWithParam<WrapCase>
{
};

TEST_P(WordWrap, BreaksAfterSpaces)
{
    EXPECT_EQ(wrappedRows(GetParam().line, GetParam().columns, true), GetParam().rows);
}

// A space that ends a word may hang over the edge: "hello " takes 6 cells in 5 columns. Only one
// does so; of three spaces the other two start the next row, and "world" no longer fits beside
// them. A word longer than the width is cut at the width, but starts on a new row if another word
// stands before it.
INSTANTIATE_TEST_SUITE_P(Cases, WordWrap,
                         testing::Values(WrapCase{"hello world", 8, {"hello ", "world"}},
                                         WrapCase{"hello world", 11, {"hello world"}},
                                         WrapCase{"hello world", 5, {"hello ", "world"}},
                                         WrapCase{"hello world", 6, {"hello ", "world"}},
                                         WrapCase{
                                             "a verylongword", 5, {"a ", "veryl", "ongwo", "rd"}},
                                         WrapCase{" abcdefgh", 4, {" abc", "defg", "h"}},
                                         WrapCase{"ab cd ef gh", 7, {"ab cd ", "ef gh"}},
                                         WrapCase{"hello   world", 5, {"hello ", "  ", "world"}}));

// Every row of two layouts of one store, and the row of each row's start, alike.
void expectSameRows(const LogLayout &layout, const LogLayout &expected)
{
    // The counts are compared first, because the loop asks both layouts for the same row numbers.
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(layout.rowCount(), expected.rowCount());
    for (qsizetype row = 0; row < layout.rowCount(); ++row) {
        const LogLayout::Row got = layout.rowAt(row);
        const LogLayout::Row want = expected.rowAt(row);
        ASSERT_EQ(got.line, want.line) << "row " << row;
        ASSERT_EQ(got.begin, want.begin) << "row " << row;
        ASSERT_EQ(got.end, want.end) << "row " << row;
        // rowOf must undo rowAt: the line and offset at which a row starts lead back to that very
        // row, also for the later rows of a wrapped line.
        ASSERT_EQ(layout.rowOf(got.line, got.begin), row) << "row " << row;
        ASSERT_EQ(layout.firstRow(got.line), expected.firstRow(got.line)) << "row " << row;
    }
}

TEST(LogLayout, AppendingPieceByPieceWrapsLikeOneGo)
{
    // Growing the last line in random pieces must give the rows a fresh layout gives.
    std::mt19937 random(7);
    LogStore store;
    LogLayout layout(store);
    layout.setColumns(13);
    QByteArray all;
    for (int step = 0; step < 400; ++step) {
        // Pieces are 0 to 8 bytes long, so an append of nothing is covered too, and most pieces
        // continue a line that the layout has already wrapped.
        QByteArray piece(random() % 9, 'w');
        for (char &c : piece)
            c = random() % 4 == 0 ? ' ' : random() % 20 == 0 ? '\n' : 'w';
        all += piece;
        // Room is reserved while the store is still unchanged, and update() takes in the new text
        // afterwards. The layout is thus brought up to date 400 times, once for each piece.
        ASSERT_TRUE(layout.reserve(piece.size()));
        ASSERT_TRUE(store.appendText(piece));
        layout.update();
    }
    // A second store gets the same bytes in one append, so the layouts can differ only by the way
    // the text arrived.
    LogStore fresh;
    LogLayout expected(fresh);
    expected.setColumns(13);
    ASSERT_TRUE(expected.reserve(all.size()));
    ASSERT_TRUE(fresh.appendText(all));
    expected.update();
    expectSameRows(layout, expected);
}

struct StrideCase
{
    qsizetype stride;
    int columns;
    // Whether the layout with the stride is made over the full store, as a second view's is.
    bool madeFull;
};

class StrideLayout : public testing::TestWithParam<StrideCase>
{
};

TEST_P(StrideLayout, GivesTheRowsOfALayoutThatKeepsEveryLine)
{
    // Text lines short and long, hex lines and separators, as a log of both modes has them.
    std::mt19937 random(11);
    LogStore store;
    LogLayout every(store);
    every.setColumns(GetParam().columns);
    std::unique_ptr<LogLayout> strided;
    // This layout exists from the empty store on and grows with each step. In the other cases it
    // is made only after the loop, so the loop has to skip it while the pointer is null.
    if (!GetParam().madeFull) {
        strided = std::make_unique<LogLayout>(store, GetParam().stride);
        strided->setColumns(GetParam().columns);
    }
    for (int step = 0; step < 600; ++step) {
        QByteArray text;
        const bool hex = random() % 3 == 0;
        for (unsigned i = 0, n = random() % (hex ? 17 : 40); i < n; ++i)
            text += hex ? QByteArray("4F ") : QByteArray(1, random() % 5 == 0 ? ' ' : 'w');
        if (!hex && random() % 4 == 0)
            text += "\r\n";
        ASSERT_TRUE(every.reserve(text.size() + 1));
        if (strided) {
            ASSERT_TRUE(strided->reserve(text.size() + 1));
        }
        if (hex || random() % 5 == 0)
            ASSERT_TRUE(store.addLine(text.left(text.indexOf('\r'))));
        else
            ASSERT_TRUE(store.appendText(text));
        every.update();
        if (strided)
            strided->update();
    }
    if (GetParam().madeFull) {
        strided = std::make_unique<LogLayout>(store, GetParam().stride);
        strided->setColumns(GetParam().columns);
    }
    expectSameRows(*strided, every);
    // Re-wrapped to another width, both alike again.
    every.setColumns(GetParam().columns + 7);
    // The new width changes where the lines wrap, so the strided layout has to find its rows again
    // without any change in the store.
    strided->setColumns(GetParam().columns + 7);
    expectSameRows(*strided, every);
}

TEST(LogLayout, InSlicesGivesTheRowsOfOneGoWhileTheLogGrows)
{
    // Text lines, runs of full hex lines and short ones; more of them between the slices.
    std::mt19937 random(5);
    LogStore store;
    LogLayout every(store);
    every.setColumns(11);
    // Grows the store and keeps only the reference layout up to date. The sliced layout is not
    // told here; it has to find the added lines in its later slices.
    const auto grow = [&](int steps) {
        for (int step = 0; step < steps; ++step) {
            const unsigned kind = random() % 4;
            QByteArray text;
            for (unsigned i = 0, n = kind == 0 ? random() % 16 + 1 : 16; kind != 3 && i < n; ++i)
                text += "4F ";
            for (unsigned i = 0, n = random() % 30; kind == 3 && i < n; ++i)
                text += random() % 5 == 0 ? ' ' : 'w';
            ASSERT_TRUE(every.reserve(text.size() + 2));
            if (kind == 3 && random() % 2 == 0)
                ASSERT_TRUE(store.appendText(text));
            else
                ASSERT_TRUE(store.addLine(text));
            every.update();
        }
    };
    grow(5000);
    // The last argument makes the layout start unfinished, so that layOutUntil has to do the rest.
    LogLayout sliced(store, LogViewPrivate::ReviewStride, true);
    EXPECT_FALSE(sliced.caughtUp()) << "it starts with the first line only";
    ASSERT_TRUE(sliced.setColumns(11));
    int slices = 1;
    // The deadline is the present moment, so it has passed as soon as the call looks at the clock,
    // and each call does as little as it can. It returns true once the layout has reached the end
    // of the log.
    while (!sliced.layOutUntil(LogLayout::Clock::now())) {
        ++slices;
        // Every second slice is followed by 50 more lines, so the end moves away during the work.
        // The loop ends because a slice gets through more lines than are added on average.
        if (slices % 2 == 0)
            grow(50);
    }
    // Shows that the work really was split; a layout finished by the first call would leave slices
    // at 1.
    EXPECT_GT(slices, 3);
    expectSameRows(sliced, every);
    // A new width starts it over, in slices again.
    ASSERT_TRUE(sliced.setColumns(17));
    ASSERT_TRUE(every.setColumns(17));
    EXPECT_FALSE(sliced.caughtUp());
    while (!sliced.layOutUntil(LogLayout::Clock::now()))
        ;
    expectSameRows(sliced, every);
}

INSTANTIATE_TEST_SUITE_P(Strides, StrideLayout,
                         testing::Values(StrideCase{2, 13, false}, StrideCase{3, 5, false},
                                         StrideCase{128, 13, false}, StrideCase{7, 20, true},
                                         StrideCase{LogViewPrivate::ReviewStride, 9, true}));

class ShownLayout : public ShownView
{
protected:
    int viewColumns() const { return LogViewPrivate::of(view).layout().columns(); }
};

TEST_F(ShownLayout, ColumnsFollowTheWidth)
{
    const qreal cell = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('M'));
    // The text has a margin of 2 pixels on either side, hence the 4. A cell that fits only in part
    // is not counted: 407 pixels with cells of 8 give 50.375, so 50 columns.
    EXPECT_EQ(viewColumns(), int((view.viewport()->width() - 4) / cell));
    EXPECT_GT(viewColumns(), 40);
}

TEST_F(ShownLayout, ResizeRewrapsTheLog)
{
    const QByteArray line(200, 'x');
    view.AddLine(line);
    view.AddLine("short");
    const qsizetype wide = LogViewPrivate::of(view).layout().rowCount();
    // The 2 are the row of "short" and the empty line that AddLine leaves open after it. The same
    // empty line makes the count 3 below, when wrapping is off.
    EXPECT_EQ(wide, LogLayout::rowsOf(line, viewColumns(), true) + 2);

    view.resize(200, 322);
    EXPECT_EQ(LogViewPrivate::of(view).layout().rowCount(),
              LogLayout::rowsOf(line, viewColumns(), true) + 2);
    EXPECT_GT(LogViewPrivate::of(view).layout().rowCount(), wide);

    view.setWordWrap(false);
    EXPECT_EQ(LogViewPrivate::of(view).layout().rowCount(), 3);
}

TEST_F(ShownLayout, ScrollBarGrowsAndScrollToEndShowsTheLastRow)
{
    QScrollBar *bar = view.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    for (int i = 0; i < 100; ++i)
        view.AppendText("line\r\n");
    const int visible = LogViewPrivate::of(view).visibleRows();
    // The 100 line ends give 101 rows, the last one empty. The maximum is the top row at which the
    // last row is just in view: with 20 visible rows it would be 81.
    EXPECT_EQ(bar->maximum(), 101 - visible);
    EXPECT_EQ(bar->pageStep(), visible);

    bar->setValue(0);
    view.ScrollToEnd();
    EXPECT_GE(LogViewPrivate::of(view).topRow() + visible,
              LogViewPrivate::of(view).layout().rowCount());
    // The top row must still be a row of the log, so that the end is not reached by scrolling past
    // it.
    EXPECT_LT(LogViewPrivate::of(view).topRow(), LogViewPrivate::of(view).layout().rowCount());

    view.AppendText("more\r\nand more\r\n");
    EXPECT_EQ(bar->maximum(), 103 - visible);
}

TEST_F(ShownLayout, AddLineBringsTheEndIntoView)
{
    for (int i = 0; i < 200; ++i)
        view.AddLine("hex line");
    // Moves away from the end first; AddLine has to return there by itself, with no call of
    // ScrollToEnd.
    view.verticalScrollBar()->setValue(0);
    view.AddLine("last");
    EXPECT_GE(LogViewPrivate::of(view).topRow() + LogViewPrivate::of(view).visibleRows(),
              LogViewPrivate::of(view).layout().rowCount());
}

TEST_F(ShownLayout, ClearGoesToTheTop)
{
    for (int i = 0; i < 200; ++i)
        view.AddLine("hex line");
    view.Clear();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    // An empty log still has one line, and so one row.
    EXPECT_EQ(LogViewPrivate::of(view).layout().rowCount(), 1);
}

TEST_F(ShownLayout, ResizeKeepsTheTopLineInView)
{
    for (int i = 0; i < 300; ++i)
        view.AddLine(QByteArray::number(i) + QByteArray(100, '.'));
    const int columns = viewColumns();
    view.verticalScrollBar()->setValue(int(LogViewPrivate::of(view).layout().firstRow(150)));
    view.resize(250, 322);
    // If the width in columns stayed the same, nothing would be wrapped anew and the check below
    // would prove nothing.
    ASSERT_NE(viewColumns(), columns);
    // The line is compared, not the row number, since the lines above it take a different number
    // of rows at the new width.
    EXPECT_EQ(LogViewPrivate::of(view).layout().rowAt(LogViewPrivate::of(view).topRow()).line, 150);
}

} // namespace

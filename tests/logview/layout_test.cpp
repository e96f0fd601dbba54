// SPDX-License-Identifier: MIT
// Wrapping lines into rows, and the view's rows and scroll bar.
#include "terminal/loglayout.h"
#include "terminal/logview.h"
#include "tests/logview/shownview.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<QByteArray> Rows(const QByteArray &line, int columns, bool wordWrap)
{
    std::vector<QByteArray> rows;
    qsizetype begin = 0;
    do {
        const qsizetype end = LogLayout::RowEnd(line, begin, columns, wordWrap);
        rows.push_back(line.sliced(begin, end - begin));
        begin = end;
    } while (begin < line.size());
    return rows;
}

struct CellsCase
{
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
    EXPECT_EQ(LogLayout::RowsOf(line, GetParam().columns, true), GetParam().rows);
    EXPECT_EQ(LogLayout::RowsOf(line, GetParam().columns, false), 1);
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
    EXPECT_EQ(Rows(GetParam().line, GetParam().columns, true), GetParam().rows);
}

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

TEST(LogLayout, AppendingPieceByPieceWrapsLikeOneGo)
{
    // Growing the last line in random pieces must give the rows a fresh layout gives.
    std::mt19937 random(7);
    LogStore store;
    LogLayout layout(store);
    layout.SetColumns(13);
    QByteArray all;
    for (int step = 0; step < 400; ++step) {
        QByteArray piece(random() % 9, 'w');
        for (char &c : piece)
            c = random() % 4 == 0 ? ' ' : random() % 20 == 0 ? '\n' : 'w';
        all += piece;
        ASSERT_TRUE(layout.Reserve(piece.size()));
        ASSERT_TRUE(store.AppendText(piece));
        layout.Update();
    }
    LogStore fresh;
    LogLayout expected(fresh);
    expected.SetColumns(13);
    ASSERT_TRUE(expected.Reserve(all.size()));
    ASSERT_TRUE(fresh.AppendText(all));
    expected.Update();
    ASSERT_EQ(layout.RowCount(), expected.RowCount());
    for (qsizetype row = 0; row < layout.RowCount(); ++row) {
        const LogLayout::Row got = layout.RowAt(row);
        const LogLayout::Row want = expected.RowAt(row);
        ASSERT_EQ(got.line, want.line) << "row " << row;
        ASSERT_EQ(got.begin, want.begin) << "row " << row;
        ASSERT_EQ(got.end, want.end) << "row " << row;
        ASSERT_EQ(layout.RowOf(got.line, got.begin), row);
    }
}

class ShownLayout : public ShownView
{
protected:
    int Columns() const { return view.layout().Columns(); }
};

TEST_F(ShownLayout, ColumnsFollowTheWidth)
{
    const qreal cell = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('M'));
    EXPECT_EQ(Columns(), int((view.viewport()->width() - 4) / cell));
    EXPECT_GT(Columns(), 40);
}

TEST_F(ShownLayout, ResizeRewrapsTheLog)
{
    const QByteArray line(200, 'x');
    view.AddLine(line);
    view.AddLine("short");
    const qsizetype wide = view.layout().RowCount();
    EXPECT_EQ(wide, LogLayout::RowsOf(line, Columns(), true) + 2);

    view.resize(200, 322);
    EXPECT_EQ(view.layout().RowCount(), LogLayout::RowsOf(line, Columns(), true) + 2);
    EXPECT_GT(view.layout().RowCount(), wide);

    view.setWordWrap(false);
    EXPECT_EQ(view.layout().RowCount(), 3);
}

TEST_F(ShownLayout, ScrollBarGrowsAndScrollToEndShowsTheLastRow)
{
    QScrollBar *bar = view.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    for (int i = 0; i < 100; ++i)
        view.AppendText("line\r\n");
    const int visible = view.visibleRows();
    EXPECT_EQ(bar->maximum(), 101 - visible);
    EXPECT_EQ(bar->pageStep(), visible);

    bar->setValue(0);
    view.ScrollToEnd();
    EXPECT_GE(view.topRow() + visible, view.layout().RowCount());
    EXPECT_LT(view.topRow(), view.layout().RowCount());

    view.AppendText("more\r\nand more\r\n");
    EXPECT_EQ(bar->maximum(), 103 - visible);
}

TEST_F(ShownLayout, AddLineBringsTheEndIntoView)
{
    for (int i = 0; i < 200; ++i)
        view.AddLine("hex line");
    view.verticalScrollBar()->setValue(0);
    view.AddLine("last");
    EXPECT_GE(view.topRow() + view.visibleRows(), view.layout().RowCount());
}

TEST_F(ShownLayout, ClearGoesToTheTop)
{
    for (int i = 0; i < 200; ++i)
        view.AddLine("hex line");
    view.Clear();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.layout().RowCount(), 1);
}

TEST_F(ShownLayout, ResizeKeepsTheTopLineInView)
{
    for (int i = 0; i < 300; ++i)
        view.AddLine(QByteArray::number(i) + QByteArray(100, '.'));
    const int columns = Columns();
    view.verticalScrollBar()->setValue(int(view.layout().FirstRow(150)));
    view.resize(250, 322);
    ASSERT_NE(Columns(), columns);
    EXPECT_EQ(view.layout().RowAt(view.topRow()).line, 150);
}

} // namespace

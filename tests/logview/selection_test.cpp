// SPDX-License-Identifier: MIT
// The selection without a widget: the part of a row it covers, the word a double click picks,
// and the text a copy gives.
#include "logview/logselection.h"
#include "logview/logstore.h"

#include <gtest/gtest.h>

namespace {

// Three tables of cases drive a LogSelection, each case becoming one test that carries its name,
// so a name must be unique in its table and hold only letters and digits. Span and word cases
// bring their own row or line, while the copy cases all read the one store that GivesTheText
// builds. A position is a line and a column, the column counting bytes from the start of the line,
// and the end of a range is never part of it.
struct SpanCase
{
    const char *name;
    LogPosition anchor;
    LogPosition cursor;
    // The row: its line, where it starts, where its shown part ends, and the line's size.
    qsizetype line;
    // Both row bounds count from the start of the line, not of the row: the second ten-column row
    // of a 30-byte line is 10 to 20.
    qsizetype rowBegin;
    qsizetype shown;
    qsizetype lineSize;
    // First column, end column, and whether the line's break is covered too. A row the selection
    // does not touch gives an empty span at its shown end, such as {10, 10, false}.
    LogSelection::Span span;
};

class SelectionSpan : public testing::TestWithParam<SpanCase>
{
};

TEST_P(SelectionSpan, CoversThePartOfTheRow)
{
    const SpanCase &c = GetParam();
    LogSelection selection;
    selection.select(c.anchor, c.cursor);
    EXPECT_EQ(selection.spanInRow(c.line, c.rowBegin, c.shown, c.lineSize), c.span);
}

// The break belongs to a row only if its shown part reaches the line's size. With 30 bytes
// selected from 15 into the next line, row 10 to 20 gives {15, 20, false} and row 20 to 30 gives
// {20, 30, true}. A row cut at 81 of 1000 bytes has no break either.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelectionSpan,
    testing::Values(
        SpanCase{"Empty", {0, 3}, {0, 3}, 0, 0, 10, 10, {10, 10, false}},
        SpanCase{"WithinOneRow", {0, 2}, {0, 6}, 0, 0, 10, 10, {2, 6, false}},
        SpanCase{"MadeBackwards", {0, 6}, {0, 2}, 0, 0, 10, 10, {2, 6, false}},
        SpanCase{"LineBefore", {1, 2}, {2, 4}, 0, 0, 10, 10, {10, 10, false}},
        SpanCase{"LineAfter", {1, 2}, {2, 4}, 3, 0, 10, 10, {10, 10, false}},
        SpanCase{"FirstLineToItsBreak", {1, 2}, {2, 4}, 1, 0, 10, 10, {2, 10, true}},
        SpanCase{"LastLineFromItsStart", {1, 2}, {2, 4}, 2, 0, 10, 10, {0, 4, false}},
        SpanCase{"LineInBetween", {0, 5}, {2, 1}, 1, 0, 7, 7, {0, 7, true}},
        SpanCase{"EmptyLineInBetween", {0, 5}, {2, 1}, 1, 0, 0, 0, {0, 0, true}},
        SpanCase{"WrappedRowBeforeTheStart", {0, 25}, {1, 0}, 0, 10, 20, 30, {20, 20, false}},
        SpanCase{"WrappedRowWithTheStart", {0, 15}, {1, 0}, 0, 10, 20, 30, {15, 20, false}},
        SpanCase{"WrappedLastRowHasTheBreak", {0, 15}, {1, 0}, 0, 20, 30, 30, {20, 30, true}},
        SpanCase{"RowCutAtTheViewEdge", {0, 0}, {1, 0}, 0, 0, 81, 1000, {0, 81, false}},
        SpanCase{"EndWithinAWrappedRow", {0, 0}, {0, 25}, 0, 20, 30, 30, {20, 25, false}}),
    [](const testing::TestParamInfo<SpanCase> &info) { return info.param.name; });

struct WordCase
{
    const char *name;
    // Raw log bytes, one for each character: the six Cyrillic letters below take columns 2 to 8.
    QByteArray line;
    qsizetype column;
    LogSelection::Word word;
};

class SelectionWord : public testing::TestWithParam<WordCase>
{
};

TEST_P(SelectionWord, IsWhatADoubleClickPicks)
{
    EXPECT_EQ(LogSelection::wordAt(GetParam().line, GetParam().column), GetParam().word);
}

// The word at the column wins, then the word that ends there, then the single character. In "a=b"
// column 1 picks "a", but in "(=)" it picks "=", as no word touches it. An empty line gives an
// empty range.
INSTANTIATE_TEST_SUITE_P(
    Words, SelectionWord,
    testing::Values(WordCase{"InsideAWord", "poll status done", 7, {5, 11}},
                    WordCase{"OnItsFirstCharacter", "poll status done", 5, {5, 11}},
                    WordCase{"RightAfterItsLastCharacter", "poll status done", 11, {5, 11}},
                    WordCase{"AtTheEndOfTheLine", "poll status done", 16, {12, 16}},
                    WordCase{"UnderscoresAndDigitsBelong", "x=adc_2 ok", 3, {2, 7}},
                    WordCase{"CyrillicLetters", "a \xf1\xf2\xe0\xf2\xf3\xf1 b", 4, {2, 8}},
                    WordCase{"BetweenTwoSpaces", "a  b", 2, {2, 3}},
                    WordCase{"RightAfterAOneLetterWord", "a=b", 1, {0, 1}},
                    WordCase{"OnAPunctuationMark", "(=)", 1, {1, 2}},
                    WordCase{"TabEndsAWord", "ab\tcd", 3, {3, 5}},
                    WordCase{"EmptyLine", "", 0, {0, 0}}),
    [](const testing::TestParamInfo<WordCase> &info) { return info.param.name; });

struct CopyCase
{
    const char *name;
    LogPosition anchor;
    LogPosition cursor;
    QString text;
};

class SelectionCopy : public testing::TestWithParam<CopyCase>
{
};

TEST_P(SelectionCopy, GivesTheText)
{
    LogStore store;
    // Four lines: seven bytes, none, five bytes and "last". The cases' columns depend on this
    // layout.
    ASSERT_TRUE(store.appendText("0123\tx\x01\r\n\r\nab\x7f\x98\xcf\r\nlast"));
    LogSelection selection;
    selection.select(GetParam().anchor, GetParam().cursor);
    EXPECT_EQ(selection.copiedText(store), GetParam().text);
}

// A break is copied as a lone \n although the store holds CR LF, and a tab stays a tab. From {2,
// 2} to {3, 0} the bytes 7F, 98 and CF become U+2421, U+FFFD and U+041F, then the break.
INSTANTIATE_TEST_SUITE_P(
    Texts, SelectionCopy,
    testing::Values(
        CopyCase{"Nothing", {0, 2}, {0, 2}, ""}, CopyCase{"PartOfALine", {0, 1}, {0, 3}, "12"},
        CopyCase{"MadeBackwards", {0, 3}, {0, 1}, "12"},
        CopyCase{"TabAndControlCode", {0, 3}, {0, 7}, QString::fromUtf16(u"3\tx\u2401")},
        CopyCase{"AcrossAnEmptyLine", {0, 5}, {2, 1}, QString::fromUtf16(u"x\u2401\n\na")},
        CopyCase{"DelUnassignedAndCyrillic",
                 {2, 2},
                 {3, 0},
                 QString::fromUtf16(u"\u2421\uFFFD\u041F\n")},
        CopyCase{"ToTheEnd", {3, 1}, {3, 4}, "ast"}),
    [](const testing::TestParamInfo<CopyCase> &info) { return info.param.name; });

TEST(LogSelection, OrdersAnchorAndCursorAndEmpties)
{
    LogSelection selection;
    // Lines are compared before columns, so {0, 4} comes first despite its larger column.
    selection.select({2, 1}, {0, 4});
    EXPECT_FALSE(selection.isEmpty());
    EXPECT_EQ(selection.start(), (LogPosition{0, 4}));
    EXPECT_EQ(selection.end(), (LogPosition{2, 1}));
    EXPECT_EQ(selection.anchor(), (LogPosition{2, 1}));
    EXPECT_EQ(selection.cursor(), (LogPosition{0, 4}));
    selection.select({1, 3}, {1, 3});
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.start(), (LogPosition{1, 3}));
}

} // namespace

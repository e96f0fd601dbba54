// SPDX-License-Identifier: MIT
// Finding text in the log: letter case aside for Latin and Cyrillic alike, in text lines and in
// the text hex lines show, within lines only, in slices while the log grows; and the review's
// find bar, which marks the matches, selects the current one and says which it is.
#include "logview/logdocument.h"
#include "logview/logfindbar.h"
#include "logview/logfont.h"
#include "logview/logreview.h"
#include "logview/logsearch.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/support/streamlog.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Tests the search from the bottom up: first the folding of single bytes, then LogSearch on a bare
// LogDocument, then the find bar of a LogReview opened on a live view. A search is given a pattern
// once and then run by searchUntil, which returns true when it has reached the end of the log and
// can be called again after the log grows. The bar tests type into the field, let the event loop
// run until the search has caught up, and then read the count, the result text and the selection.
// Output is appended to the live view, and the review has to find it.
struct FoldCase
{
    unsigned char big;
    unsigned char small;
};

class Fold : public testing::TestWithParam<FoldCase>
{
};

TEST_P(Fold, TakesACapitalToItsSmallLetter)
{
    EXPECT_EQ(LogSearch::fold(GetParam().big), GetParam().small);
    // A small letter must fold to itself, or a pattern typed in small letters would no longer
    // match. Rows for bytes that are no capitals give the same value twice.
    EXPECT_EQ(LogSearch::fold(GetParam().small), GetParam().small);
}

// Latin, Cyrillic from А to Я, Ё, the Ukrainian and Serbian letters; what is no capital stays.
INSTANTIATE_TEST_SUITE_P(Cp1251, Fold,
                         testing::Values(FoldCase{'A', 'a'}, FoldCase{'Z', 'z'},
                                         FoldCase{0xC0, 0xE0}, FoldCase{0xDF, 0xFF},
                                         FoldCase{0xCE, 0xEE}, FoldCase{0xA8, 0xB8},
                                         FoldCase{0xB2, 0xB3}, FoldCase{0xAA, 0xBA},
                                         FoldCase{0x80, 0x90}, FoldCase{'1', '1'},
                                         FoldCase{'_', '_'}, FoldCase{'\r', '\r'},
                                         FoldCase{0xB5, 0xB5}, FoldCase{0x98, 0x98}));

enum class Mode
{
    Text,
    Hex
};

struct FindCase
{
    const char *name;
    Mode mode;
    // Text mode: the text appended, piece by piece; hex mode: the hex lines added.
    std::vector<QByteArray> log;
    QByteArray pattern;
    // Line first, then the character within it, both from 0. In a hex line the characters are
    // those of the shown digits and spaces, so the second byte starts at 3.
    std::vector<LogPosition> matches;
};

std::ostream &operator<<(std::ostream &out, const FindCase &c)
{
    return out << c.name;
}

// The assertions need a function that returns void, and a failed one leaves only this helper: the
// calling test goes on.
void add(LogDocument &document, Mode mode, const QByteArray &piece)
{
    if (mode == Mode::Text)
        ASSERT_TRUE(document.appendText(piece));
    else
        ASSERT_TRUE(document.addLine(piece));
}

class Find : public testing::TestWithParam<FindCase>
{
};

TEST_P(Find, GivesEveryMatchInTheOrderOfTheLog)
{
    const FindCase c = GetParam();
    auto document = std::make_shared<LogDocument>();
    LogSearch search(document);
    search.setPattern(c.pattern);
    // Searched once with every piece, as the log grows, and once over the whole log.
    for (const QByteArray &piece : c.log) {
        add(*document, c.mode, piece);
        ASSERT_TRUE(search.searchUntil(LogSearch::Clock::time_point::max()));
    }
    EXPECT_EQ(search.matches(), c.matches);
    EXPECT_EQ(search.count(), qsizetype(c.matches.size()));
    LogSearch again(document);
    again.setPattern(c.pattern);
    ASSERT_TRUE(again.searchUntil(LogSearch::Clock::time_point::max()));
    EXPECT_EQ(again.matches(), c.matches);
}

const QByteArray Oshibka("\xEE\xF8\xE8\xE1\xEA\xE0");  // ошибка
const QByteArray OSHIBKA("\xCE\xD8\xC8\xC1\xCA\xC0");  // ОШИБКА
const QByteArray Oshibka2("\xCE\xF8\xE8\xE1\xEA\xE0"); // Ошибка
const QByteArray Yozh("\xB8\xE6");                     // ёж
const QByteArray YOZH("\xA8\xC6");                     // ЁЖ

INSTANTIATE_TEST_SUITE_P(
    Cases, Find,
    testing::Values(
        FindCase{"LatinSmallFindsCapitals",
                 Mode::Text,
                 {"An ERROR here\r\nerror again\r\nno Error"},
                 "error",
                 {{0, 3}, {1, 0}, {2, 3}}},
        FindCase{"LatinCapitalsFindSmall", Mode::Text, {"an error\r\n"}, "ERROR", {{0, 3}}},
        FindCase{"CyrillicSmallFindsCapitals",
                 Mode::Text,
                 {OSHIBKA + "\r\n", "x " + Oshibka2 + " " + Oshibka},
                 Oshibka,
                 {{0, 0}, {1, 2}, {1, 9}}},
        FindCase{"CyrillicCapitalsFindSmall", Mode::Text, {"- " + Yozh}, YOZH, {{0, 2}}},
        FindCase{"NotAcrossALineBreak", Mode::Text, {"ab\r\ncd"}, "bc", {}},
        FindCase{
            "OnTheLastLineAsItGrows", Mode::Text, {"x er", "r", "or\r\nerr"}, "error", {{0, 2}}},
        FindCase{"Overlapping", Mode::Text, {"aaaa"}, "aa", {{0, 0}, {0, 1}, {0, 2}}},
        FindCase{"HexSmallFindsTheDigits",
                 Mode::Hex,
                 {"4F 4B 0D 0A ", "FF 4B 0D "},
                 "4b 0d",
                 {{0, 3}, {1, 3}}},
        FindCase{"HexCapitalsAcrossBytes", Mode::Hex, {"0A FF 0a "}, "A FF", {{0, 1}}},
        FindCase{"HexNotAcrossLines", Mode::Hex, {"41 42 ", "43 "}, "42 43", {}},
        FindCase{"CyrillicInHexFindsNothing", Mode::Hex, {"CE D8 "}, Oshibka, {}},
        FindCase{"CyrillicMixedCaseAcrossPieces",
                 Mode::Text,
                 {"\xCE\xF8\xE8", "\xC1\xEA\xE0!\r\n", YOZH + Yozh},
                 Oshibka,
                 {{0, 0}}},
        FindCase{"CyrillicCapitalsAfterSmall", Mode::Text, {Yozh + YOZH}, Yozh, {{0, 0}, {0, 2}}},
        FindCase{"HexBytesNotAcrossLines", Mode::Hex, {"41 4F ", "4B 42 "}, "4f 4b", {}},
        FindCase{"HexBytesWithinALine", Mode::Hex, {"41 4F 4B ", "4F "}, "4f 4b", {{0, 3}}},
        FindCase{"LongerThanAnyLine", Mode::Text, {"ab\r\ncd\r\nabcd"}, "abcd", {{2, 0}}},
        FindCase{"HexLongerThanTheLine", Mode::Hex, {"41 ", "42 "}, "41 42", {}}),
    [](const testing::TestParamInfo<FindCase> &info) { return std::string(info.param.name); });

TEST(FindInSlices, FindsWhatOneGoFindsWhileTheLogGrows)
{
    // Some megabytes of text and hex lines; between slices, new output comes.
    auto document = std::make_shared<LogDocument>();
    for (int i = 0; i < 200'000; ++i) {
        const QByteArray line = "[" + QByteArray::number(i) +
                                "] stream: seq=" + QByteArray::number(i) +
                                (i % 97 ? " ok" : " Error") + "\r\n";
        ASSERT_TRUE(document->appendText(line));
        if (i % 1000 == 0) {
            ASSERT_TRUE(document->addLine("45 52 52 4F 52 20 "));
        }
    }
    LogSearch sliced(document);
    sliced.setPattern("error");
    int slices = 0;
    int grown = 0;
    // Each slice a chunk, on a machine of any speed.
    while (!sliced.searchUntil(LogSearch::Clock::now())) {
        ++slices;
        if (slices % 3 == 0 && grown < 100) {
            ASSERT_TRUE(document->appendText("late error " + QByteArray::number(++grown) + "\r\n"));
        }
    }
    EXPECT_GT(slices, 3) << "the search went in slices";
    LogSearch whole(document);
    whole.setPattern("ERROR");
    ASSERT_TRUE(whole.searchUntil(LogSearch::Clock::time_point::max()));
    EXPECT_EQ(sliced.matches(), whole.matches());
    // The separators' "Error" every 97 lines, the hex lines' "45 52 52 4F 52" does not spell
    // it, and the late lines.
    EXPECT_EQ(whole.count(), (200'000 + 96) / 97 + grown);
    document->clear();
    EXPECT_EQ(sliced.count(), 0);
    EXPECT_TRUE(sliced.matches().empty());
}

TEST(FindInSlices, CutsALineFarLongerThanAChunkAndFindsAcrossTheCuts)
{
    // Megabytes without a line break, "Error" every 4099 bytes, so that some of them lie
    // across wherever a slice stops.
    constexpr qsizetype Every = 4099;
    QByteArray line(8 << 20, 'x');
    std::vector<LogPosition> expected;
    for (qsizetype at = 7; at + 5 <= line.size(); at += Every) {
        line.replace(at, 5, "Error");
        expected.push_back({0, at});
    }
    auto document = std::make_shared<LogDocument>();
    ASSERT_TRUE(document->appendText(line));
    LogSearch search(document);
    search.setPattern("error");
    // Each call past its deadline searches a chunk only, not the rest of the line.
    int calls = 1;
    while (!search.searchUntil(LogSearch::Clock::now()))
        ++calls;
    EXPECT_GT(calls, 4);
    EXPECT_EQ(search.matches(), expected);
    // The line grows: the search goes on with it, from where it stopped.
    ASSERT_TRUE(document->appendText(QByteArray(3 << 20, 'y') + "ERROR"));
    while (!search.searchUntil(LogSearch::Clock::now()))
        ;
    expected.push_back({0, line.size() + (3 << 20)});
    EXPECT_EQ(search.matches(), expected);
}

// Every match of pattern in the text the store shows, found the plain way.
std::vector<LogPosition> matchesInShownText(const LogStore &store, const QByteArray &pattern)
{
    std::vector<LogPosition> matches;
    for (qsizetype line = 0; line < store.lineCount(); ++line) {
        const LogLine text = store.line(line);
        for (qsizetype at = 0; at + pattern.size() <= text.size(); ++at) {
            qsizetype i = 0;
            while (i < pattern.size() &&
                   LogSearch::fold(static_cast<unsigned char>(text[at + i])) ==
                       LogSearch::fold(static_cast<unsigned char>(pattern[i])))
                ++i;
            if (i == pattern.size())
                matches.push_back({line, at});
        }
    }
    return matches;
}

TEST(FindInHex, FindsWhatTheShownTextHoldsInEitherCase)
{
    // Hex lines of every length among text lines, of a few byte values so that texts recur.
    std::mt19937 random(2027);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    const unsigned char values[] = {0x00, 0x0F, 0xF0, 0x4F, 0x4B, 0xAB, 0x20, 0x4A};
    auto document = std::make_shared<LogDocument>();
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes;
        for (int n = below(16) + 1; n > 0; --n)
            bytes += char(values[below(8)]);
        ASSERT_TRUE(document->addLine(LogLine::fromHex(bytes).view()));
        if (i % 700 == 0) {
            ASSERT_TRUE(document->appendText("text 4F 4B ab\r\n"));
        }
    }
    const LogStore &store = document->store();
    for (int round = 0; round < 300; ++round) {
        // A piece of some line's text, up to a few characters past its end, letters in
        // either case.
        const LogLine text = store.line(below(int(store.lineCount())));
        if (text.isEmpty())
            continue;
        const qsizetype from = below(int(text.size()));
        QByteArray pattern = text.view()
                                 .sliced(from)
                                 .first(qMin<qsizetype>(text.size() - from, below(20) + 1))
                                 .toByteArray();
        if (round % 10 == 0)
            pattern += " 4";
        for (char &c : pattern) {
            if (below(2) == 0)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::vector<LogPosition> expected = matchesInShownText(store, pattern);
        LogSearch search(document);
        search.setPattern(pattern);
        // A chunk at a time, across the chunks' ends.
        while (!search.searchUntil(LogSearch::Clock::now()))
            ;
        ASSERT_EQ(search.matches(), expected) << "pattern \"" << pattern.toStdString() << '"';
    }
}

TEST(FindInHex, TheLastLineIsSearchedOnceAsTheLogGoesOnAfterIt)
{
    // After text without a line break a hex line stays the last line, until the next comes.
    auto document = std::make_shared<LogDocument>();
    ASSERT_TRUE(document->appendText("abc"));
    ASSERT_TRUE(document->addLine("4F 4B "));
    LogSearch search(document);
    search.setPattern("4f");
    ASSERT_TRUE(search.searchUntil(LogSearch::Clock::time_point::max()));
    ASSERT_TRUE(document->addLine("4F "));
    ASSERT_TRUE(search.searchUntil(LogSearch::Clock::time_point::max()));
    EXPECT_EQ(search.matches(), (std::vector<LogPosition>{{1, 0}, {2, 0}}));
}

class FindBar : public testing::Test
{
protected:
    void SetUp() override
    {
        // Turns off the caret's blinking.
        QApplication::setCursorFlashTime(0);
        live.setFont(logFont());
        live.resize(433, 322);
        for (int i = 0; i < 300; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) +
                                    (i % 50 == 7 ? " ERROR " + Oshibka : QByteArray()) + "\r\n";
            live.AppendText(line);
        }
        review = new LogReview(live);
        review->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(review));
        review->activateWindow();
    }
    // The review is deleted before the live view it was opened on, which as a member outlives
    // TearDown. If the review is already gone, the QPointer is null and the delete does nothing.
    void TearDown() override { delete review.data(); }

    QLineEdit &field() const { return *review->findBar().findChild<QLineEdit *>(); }
    LogViewPrivate &d() const { return LogViewPrivate::of(review->view()); }
    // Opens the bar by its shortcut in the review's view and returns once the whole log is
    // searched for the text. Each inserted character changes the field, so "error" passes through
    // "e", "er" and so on, and matches of the shorter texts must not remain.
    void find(const QString &text)
    {
        QTest::keyClick(&review->view(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(review->findBar().isVisible());
        ASSERT_TRUE(field().hasFocus());
        // As typed, a character at a time; QTest types Latin-1 only.
        for (const QChar ch : text)
            field().insert(QString(ch));
        ASSERT_TRUE(QTest::qWaitFor([&] { return review->findBar().search().caughtUp(); }));
    }
    // Whether the row of the current match is on the screen, and the match selected.
    void expectShown(qsizetype line)
    {
        // This is the row of the line's first character. It must lie from topRow up to, but not
        // including, topRow plus visibleRows.
        const qsizetype row = d().layout().rowOf(line, 0);
        EXPECT_GE(row, d().topRow());
        EXPECT_LT(row, d().topRow() + d().visibleRows());
        EXPECT_EQ(d().selection().start().line, line);
        EXPECT_EQ(d().caret(), d().selection().start()) << "the caret at the match's start";
    }

    LogView live;
    QPointer<LogReview> review;
};

TEST_F(FindBar, CountsSelectsAndGoesToEachMatch)
{
    QTest::keyClick(&review->view(), Qt::Key_Home, Qt::ControlModifier);
    find(QStringLiteral("error"));
    EXPECT_EQ(review->findBar().resultText(), QStringLiteral("1 из 6"));
    EXPECT_EQ(review->view().selectedText(), QStringLiteral("ERROR"));
    expectShown(7);
    QTest::keyClick(&field(), Qt::Key_F3);
    EXPECT_EQ(review->findBar().resultText(), QStringLiteral("2 из 6"));
    expectShown(57);
    QTest::keyClick(&field(), Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(&field(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(review->findBar().resultText(), QStringLiteral("6 из 6")) << "around to the last";
    expectShown(257);
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(review->findBar().resultText(), QStringLiteral("1 из 6")) << "and to the first";
}

TEST_F(FindBar, FindsCyrillicInTheOtherCase)
{
    find(QStringLiteral("ОШИБКА"));
    EXPECT_EQ(review->findBar().search().count(), 6);
    // The selection gives the log's own letters, not the typed ones.
    EXPECT_EQ(review->view().selectedText(), QStringLiteral("ошибка"));
}

TEST_F(FindBar, ATextTheCodePageLacksFindsNothing)
{
    // The euro sign has a byte in the code page, ä has none. "error" alone would give six matches,
    // so the characters after it may not simply be dropped.
    find(QStringLiteral("error€ä"));
    EXPECT_EQ(review->findBar().search().count(), 0);
    EXPECT_EQ(review->findBar().resultText(), QStringLiteral("Не найдено"));
}

TEST_F(FindBar, EscapeClosesItAndTheViewHasTheFocus)
{
    // This text is in all 300 lines, so there are plenty of marks for Escape to take away.
    find(QStringLiteral("line"));
    QTest::keyClick(&field(), Qt::Key_Escape);
    EXPECT_FALSE(review->findBar().isVisible());
    EXPECT_TRUE(review->view().hasFocus());
    EXPECT_EQ(review->findBar().search().patternSize(), 0) << "nothing is marked";
}

TEST_F(FindBar, NewOutputIsSearchedAndAClearTakesTheMatchesAway)
{
    find(QStringLiteral("error"));
    live.AppendText("one more error\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->findBar().search().count() == 7; }));
    live.Clear();
    // Checked without waiting: the count and the current match are reset within Clear itself. The
    // pattern stays, as the next line appended is found without typing it again.
    EXPECT_EQ(review->findBar().search().count(), 0);
    EXPECT_EQ(review->findBar().current(), -1);
    EXPECT_EQ(review->findBar().resultText(), QStringLiteral("Не найдено"));
    live.AppendText("error\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->findBar().search().count() == 1; }));
}

TEST_F(FindBar, KeepsTheLogComingWhileALongLogIsSearched)
{
    // Enough log for many slices; blocks come on the event loop while the search goes on.
    // Some 150 MB: more than a slice searches on a fast machine.
    ASSERT_TRUE(StreamLog::fill(live, 160));
    StreamLog::Printer device(
        live, [&] { return !review->findBar().search().caughtUp(); }, " error");
    find(QStringLiteral("error"));
    device.stop();
    EXPECT_GT(device.whileBusy(), 0) << "blocks came while the search went on";
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->findBar().search().caughtUp(); }));
    EXPECT_EQ(review->findBar().search().count(), 6 + device.lines());
    EXPECT_EQ(review->view().text(), live.text());
}

TEST(FindWhileLayingOut, TheMatchFoundMeanwhileIsShownOnceTheReviewIsLaidOut)
{
    QApplication::setCursorFlashTime(0);
    LogView live;
    live.setFont(logFont());
    ASSERT_TRUE(StreamLog::fill(live, 150));
    LogReview review(live);
    review.show();
    const LogViewPrivate &d = LogViewPrivate::of(review.view());
    ASSERT_TRUE(d.layingOut());
    // Found before the layout is made: near the log's start, far from the end it opened at.
    review.showFind();
    review.findBar().findChild<QLineEdit *>()->insert(QStringLiteral("SEQ=5 "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.layingOut(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return review.findBar().search().caughtUp(); }));
    EXPECT_EQ(review.findBar().current(), 0);
    EXPECT_EQ(review.view().selectedText(), QStringLiteral("seq=5 "));
    const qsizetype row = d.layout().rowOf(5, 0);
    EXPECT_GE(row, d.topRow());
    EXPECT_LT(row, d.topRow() + d.visibleRows());
}

} // namespace

// SPDX-License-Identifier: MIT
// A copy made when asked for: the clipboard gets the text the selection copies as, exactly, for
// every kind of line and at any size; through a clear, a new copy and the view's end.
#include "logview/logcopy.h"
#include "logview/logstore.h"
#include "logview/logtext.h"
#include "logview/logview.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

namespace {

// A log of every kind of line: text with a TAB and control codes, Cyrillic and the bytes
// without a character, a separator, hex dumps full and short, an empty line, and enough of
// them that the copy reads it in many pieces, in parts made on threads of their own.
void fillWithEveryKind(LogStore &store)
{
    // The ranges further down name these lines by number: 0 is this one, 1 the Cyrillic, 2 the
    // separator, 3 and 4 the hex dumps, 5 the empty line, 6 the first of the many. A line put in
    // between moves what each range covers, and no test fails for it, since the expected text
    // comes from the same store.
    ASSERT_TRUE(store.appendText("boot ok\tcode\x01\x1B[0m\r\n"));
    ASSERT_TRUE(store.appendText("\xD1\xF2\xE0\xF2\xF3\xF1: \xEE\xEA \x98\x7F\xFF\r\n"));
    ASSERT_TRUE(store.addLine("=========== 12:00:00.125 ==========="));
    ASSERT_TRUE(store.addLine("00 41 7F 80 FF 0A 0D 09 C0 DF E0 FF 20 21 22 23 "));
    ASSERT_TRUE(store.addLine("0D 0A "));
    ASSERT_TRUE(store.addLine(""));
    QByteArray many;
    // Lines of 15 to 20 bytes, about 4 MB in all, gathered first so that the store gets them in
    // one append.
    for (int i = 0; i < 200000; ++i)
        many += "line " + QByteArray::number(i) + " \xE4\xE0\xED\xED\xFB\x05\r\n";
    ASSERT_TRUE(store.appendText(many));
    ASSERT_TRUE(store.addLine("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "));
    // No line break here, so the log's last line is still open when it is copied.
    ASSERT_TRUE(store.appendText("end without a break"));
}

// The ends are functions because the parameters are made before any store exists, and some of them
// count back from the last line.
struct Range
{
    const char *name;
    // From the store, the selection's ends.
    std::function<LogPosition(const LogStore &)> from;
    std::function<LogPosition(const LogStore &)> to;
};

// googletest finds this by the argument's namespace and prints the case's name instead of the
// object's raw bytes.
void PrintTo(const Range &range, std::ostream *out)
{
    *out << range.name;
}

// The place after the last character: a store holding just "abc" gives {0, 3}. The store must have
// a line, or the index would be -1.
LogPosition end(const LogStore &store)
{
    return {store.lineCount() - 1, store.line(store.lineCount() - 1).size()};
}

class Copies : public testing::TestWithParam<Range>
{
protected:
    // A failed ASSERT in the helper leaves only the helper, but googletest skips the test body
    // after a fatal failure in SetUp, so no range is asked of a half-filled store.
    void SetUp() override { fillWithEveryKind(store); }
    LogStore store;
};

TEST_P(Copies, GiveTheSelectionsTextExactly)
{
    const LogPosition from = GetParam().from(store);
    const LogPosition to = GetParam().to(store);
    // LogText is the measure here: the test proves that the two ways agree, not what each byte
    // should turn into.
    const QString expected = LogText::text(store, from, to);
    LogCopy copy(store, from, to);
    EXPECT_EQ(copy.utf8(), expected.toUtf8());
    // With the bytes already equal, this adds that the text survives the way to UTF-8 and back, as
    // a lone surrogate would not.
    EXPECT_EQ(QString::fromUtf8(copy.utf8()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, Copies,
    testing::Values(Range{"All", [](const LogStore &) { return LogPosition{}; }, end},
                    Range{"Empty",
                          [](const LogStore &) {
                              return LogPosition{1, 3};
                          },
                          [](const LogStore &) {
                              return LogPosition{1, 3};
                          }},
                    Range{"WithinALine",
                          [](const LogStore &) {
                              return LogPosition{0, 2};
                          },
                          [](const LogStore &) {
                              // Column 14 is just past the escape byte, so the range holds "ot
                              // ok", the TAB, "code" and both control codes, but not "[0m".
                              return LogPosition{0, 14};
                          }},
                    Range{"CyrillicAndBytesWithoutACharacter",
                          [](const LogStore &) {
                              return LogPosition{1, 0};
                          },
                          [](const LogStore &) {
                              // Column 0 of the next line takes in the line break after the
                              // Cyrillic line and nothing of the separator.
                              return LogPosition{2, 0};
                          }},
                    Range{"SeparatorAndHex",
                          [](const LogStore &) {
                              return LogPosition{2, 5};
                          },
                          [](const LogStore &) {
                              // Four characters of "0D 0A " are "0D 0": the cut falls inside a
                              // byte's two digits.
                              return LogPosition{4, 4};
                          }},
                    Range{"AnEmptyLine",
                          [](const LogStore &) {
                              // Column 6 is the end of "0D 0A ", so the range is two line breaks
                              // with the empty line between them.
                              return LogPosition{4, 6};
                          },
                          [](const LogStore &) {
                              return LogPosition{6, 0};
                          }},
                    Range{"AcrossManyReads",
                          [](const LogStore &) {
                              return LogPosition{3, 7};
                          },
                          [](const LogStore &store) {
                              return LogPosition{store.lineCount() - 2, 9};
                          }},
                    Range{"TheLastLineInPart",
                          [](const LogStore &store) {
                              return LogPosition{store.lineCount() - 2, 3};
                          },
                          [](const LogStore &store) {
                              // Seven characters of the open last line: "end wit".
                              return LogPosition{store.lineCount() - 1, 7};
                          }}),
    [](const testing::TestParamInfo<Range> &info) { return std::string(info.param.name); });

TEST(CopyData, OffersPlainTextAndItsUtf8FormWithTheSameBytes)
{
    LogStore store;
    ASSERT_TRUE(store.appendText("\xCF\xF0\xE8\xE2\xE5\xF2\t\x07\r\nok"));
    const QString expected = LogText::text(store, LogPosition{}, end(store));
    LogCopyData data(std::make_shared<LogCopy>(store, LogPosition{}, end(store)));
    // The lists are compared in order, so plain text must come first.
    EXPECT_EQ(data.formats(), QStringList({"text/plain", "text/plain;charset=utf-8"}));
    EXPECT_TRUE(data.hasText());
    EXPECT_FALSE(data.hasHtml());
    EXPECT_FALSE(data.hasFormat("image/png"));
    EXPECT_EQ(data.text(), expected);
    EXPECT_EQ(data.data("text/plain"), expected.toUtf8());
    EXPECT_EQ(data.data("text/plain;charset=utf-8"), expected.toUtf8());
    EXPECT_TRUE(data.data("text/html").isEmpty());
}

TEST(CopyData, KeepsTheTextThroughAClearOfTheLog)
{
    LogStore store;
    ASSERT_TRUE(store.appendText(QByteArray("some \xF2\xE5\xEA\xF1\xF2\r\n").repeated(200000)));
    const QString expected = LogText::text(store, LogPosition{}, end(store));
    auto copy = std::make_shared<LogCopy>(store, LogPosition{}, end(store));
    // Cleared straight after the copy is constructed, with no wait for it, and then filled with
    // other text: a copy that read the store later would show the wrong log.
    store.clear();
    ASSERT_TRUE(store.appendText("after the clear"));
    EXPECT_EQ(copy->utf8(), expected.toUtf8());
}

TEST(CopyData, GivenUpAtTheEndOfTheViewIsWholeOrNothing)
{
    LogStore store;
    ASSERT_TRUE(store.appendText(QByteArray(4000, 'x').append("\r\n").repeated(8000)));
    const QByteArray whole = LogText::text(store, LogPosition{}, end(store)).toUtf8();
    LogCopy copy(store, LogPosition{}, end(store));
    // The deadline has passed already, so how far the copy of some 32 MB got depends on the
    // machine. Both outcomes are accepted; a part of the text is not.
    copy.finish(std::chrono::steady_clock::now());
    // The store may go now: whatever was made is the whole text or none of it.
    store.clear();
    const QByteArray made = copy.utf8();
    EXPECT_TRUE(made.isEmpty() || made == whole) << made.size();
}

// The clipboard outlives each test, so it is emptied on both sides: text left by one test can't
// satisfy the next.
class ViewCopy : public testing::Test
{
protected:
    void SetUp() override { QApplication::clipboard()->clear(); }
    void TearDown() override { QApplication::clipboard()->clear(); }
};

TEST_F(ViewCopy, ANewCopyTakesThePlaceOfOneStillBeingMade)
{
    LogView view;
    view.AppendText(QByteArray("first copy \xE0\xE1\xE2\r\n").repeated(100000));
    view.selectAll();
    view.copy();
    // Makes the second text differ from the first, so that the first copy, finishing late, would
    // be noticed on the clipboard.
    view.AppendText("\r\nthe end");
    view.selectAll();
    const QString expected = view.selectedText();
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(ViewCopy, TheClipboardKeepsTheTextAfterTheViewHasGone)
{
    QString expected;
    {
        LogView view;
        view.AppendText("copied \xEA\xEE\xEF\xE8\xFF\r\nand the view closed");
        view.selectAll();
        // Taken while the view exists; the clipboard is read only after the scope has destroyed
        // it.
        expected = view.selectedText();
        view.copy();
    }
    // An empty clipboard would equal an empty expectation, and the comparison below would prove
    // nothing.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

} // namespace

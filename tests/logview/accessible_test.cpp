// SPDX-License-Identifier: MIT
// The log as assistive technology reads it, through Qt's accessibility interfaces as the
// AT-SPI bridge calls them: its text against the log's own copy text, offsets across line
// breaks, the text at and around an offset, selections, and the events the view sends.
#include "logview/logtextwindow.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/logview/shownview.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks what a shown log view tells assistive technology by reading it through Qt's text
// interface and comparing that with the text a copy of the log gives. The fixtures fill the view,
// then keep the interface and the copied text for the tests to cut their expected strings from.
// The word tests use a short log of their own, with the expected strings written out by hand. For
// the long log the interface's offsets count from the start of a window at the log's end, while
// the copy holds the whole log, so an index into one is no index into the other.
QAccessibleInterface *accessibleOf(LogView &view)
{
    return QAccessible::queryAccessibleInterface(&view);
}

// Null when the view has no accessible interface. Qt's accessibility cache owns what is returned,
// so callers must not delete it.
QAccessibleTextInterface *textOf(LogView &view)
{
    QAccessibleInterface *accessible = accessibleOf(view);
    return accessible ? accessible->textInterface() : nullptr;
}

// The text as a copy of the whole log gives it.
QString copiedText(LogView &view)
{
    // Goes through the view's real selection, so a selection made earlier is lost. The text has to
    // be read before the selection is removed, and removing it lets the tests start with none.
    view.selectAll();
    const QString text = view.selectedText();
    textOf(view)->removeSelection(0);
    return text;
}

// A log of many lines: numbered lines, Cyrillic, control codes, empty lines, a line longer
// than the view is wide, and no line break at the end.
QByteArray manyLines()
{
    QByteArray log;
    for (int i = 0; i < 3000; ++i) {
        log += "line " + QByteArray::number(i) + ": value=" + QByteArray::number(i * 37 % 4096);
        // The bytes are "статус" in Windows-1251. A hex escape takes in every hex digit that
        // follows it, so text put after \x01 or \xf1 must not begin with 0-9 or a-f.
        if (i % 7 == 0)
            log += " \xf1\xf2\xe0\xf2\xf3\xf1 ok\tdone\x01";
        if (i % 11 == 0)
            log += "\r\n";
        // From 500 on, the w's join the numbered line itself, as no other multiple of 500 below
        // 3000 is also a multiple of 11.
        if (i % 500 == 0)
            log += QByteArray(300, 'w');
        log += "\r\n";
    }
    // The last line stays open, so the log's end and the end of its last line are the same offset.
    return log + "tail";
}

// Holds a log small enough for the interface to give whole, so here an offset in the copy is also
// an offset in the interface.
class Accessible : public ShownView
{
protected:
    void SetUp() override
    {
        ShownView::SetUp();
        view.setAccessibleName(QStringLiteral("Лог"));
        view.AppendText(manyLines());
        text = textOf(view);
        // A fatal failure in SetUp keeps the test body from running, and it must come before
        // copiedText, which uses the interface unchecked.
        ASSERT_NE(text, nullptr);
        copy = copiedText(view);
    }

    QAccessibleTextInterface *text = nullptr;
    // Taken once in SetUp: a test that appends to the view would have to take it again.
    QString copy;
};

TEST_F(Accessible, IsAReadOnlyMultiLineNamedText)
{
    QAccessibleInterface *accessible = accessibleOf(view);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_TRUE(accessible->state().multiLine);
    EXPECT_TRUE(accessible->state().focusable);
    // Nothing here sets the focus, so this relies on the base fixture having given it to the view.
    EXPECT_TRUE(accessible->state().focused);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Лог"));
}

TEST_F(Accessible, TextIsTheCopiedTextWithItsLineBreaks)
{
    ASSERT_GT(copy.size(), 50000);
    EXPECT_EQ(text->characterCount(), copy.size());
    // An end of -1 stands for the end of the text.
    EXPECT_EQ(text->text(0, -1), copy);
    EXPECT_EQ(text->text(0, text->characterCount()), copy);
    // Ranges that start and end anywhere: mid-line, on a line break, across many lines.
    for (const auto &[from, to] :
         std::vector<std::pair<int, int>>{{0, 1},
                                          {5, 40},
                                          {30, 31},
                                          {1000, 1200},
                                          {12345, 54321},
                                          {int(copy.size()) - 4, int(copy.size())}}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(text->text(from, to), copy.mid(from, to - from));
    }
    // The log was fed CR LF, but a break is one character in the copy and must take up one offset
    // here too.
    const int lineBreak = int(copy.indexOf(QLatin1Char('\n'), 5000));
    EXPECT_EQ(text->text(lineBreak, lineBreak + 1), QStringLiteral("\n"));
}

TEST_F(Accessible, CharactersAndLinesAtEveryKindOfOffset)
{
    // The last of these is one past the final character: there the character is empty and the line
    // is still "tail".
    std::vector<int> offsets{0, 1, int(copy.size()) - 1, int(copy.size())};
    for (int offset = 3; offset < copy.size(); offset += 997)
        offsets.push_back(offset);
    for (qsizetype at = copy.indexOf(QLatin1Char('\n')); at >= 0 && offsets.size() < 60;
         at = copy.indexOf(QLatin1Char('\n'), at + 4001))
        offsets.insert(offsets.end(), {int(at), int(at) + 1}); // on a line break, after one
    for (const int offset : offsets) {
        SCOPED_TRACE(offset);
        int start = -1;
        int end = -1;
        // At the end of the text mid gives an empty string, and start must still be the offset
        // asked for.
        const QString character =
            text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
        EXPECT_EQ(character, copy.mid(offset, 1));
        EXPECT_EQ(start, offset);

        // A line: from after the last line break before the offset, to and with the next.
        const qsizetype lineStart =
            offset == 0 ? 0 : copy.lastIndexOf(QLatin1Char('\n'), offset - 1) + 1;
        // A break belongs to the line it ends, so this search starts at the offset and the one for
        // the start just before it. In "ab\ncd", offset 2 gives 0 to 3, and offset 3 gives 3 to 5.
        // Offset 0 is a case of its own because lastIndexOf takes -1 as the last character.
        const qsizetype lineBreak = copy.indexOf(QLatin1Char('\n'), offset);
        const qsizetype lineEnd = lineBreak < 0 ? copy.size() : lineBreak + 1;
        const QString line = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        EXPECT_EQ(line, copy.mid(lineStart, lineEnd - lineStart));
        EXPECT_EQ(start, lineStart);
        EXPECT_EQ(end, lineEnd);
    }
}

TEST_F(Accessible, TheLinesBeforeAndAfter)
{
    // The first line is followed by a long line of w, then by line 1, then by line 2.
    const QString longLine = QString(300, QLatin1Char('w')) + QLatin1Char('\n');
    const int second = int(copy.indexOf(QStringLiteral("line 1:")));
    const int third = int(copy.indexOf(QStringLiteral("line 2:")));
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textBeforeOffset(second + 3, QAccessible::LineBoundary, &start, &end),
              longLine);
    // The run of w and its break make 301 characters.
    EXPECT_EQ(start, second - longLine.size());
    EXPECT_EQ(end, second);
    EXPECT_EQ(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), longLine);
    EXPECT_EQ(text->textAfterOffset(second, QAccessible::LineBoundary, &start, &end),
              copy.mid(third, copy.indexOf(QLatin1Char('\n'), third) + 1 - third));
    // Beyond either end of the log there is no line, and the answer is an empty string.
    EXPECT_EQ(text->textBeforeOffset(0, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(
        text->textAfterOffset(text->characterCount() - 2, QAccessible::LineBoundary, &start, &end),
        QString());
    EXPECT_EQ(text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end),
              QStringLiteral("tail"));
    EXPECT_EQ(text->textAtOffset(5, QAccessible::NoBoundary, &start, &end), copy);
    // Line 11 is followed by an empty line.
    const int eleventh = int(copy.indexOf(QStringLiteral("line 11:")));
    EXPECT_EQ(text->textAfterOffset(eleventh, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("\n"));
}

struct WordCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // UTF-8, looked up in the copied text, so a line break is "\n" here and the first match
    // counts.
    const char *near; // the offset is that of this text's first character in the log
    int ahead;        // characters further on
    QAccessible::TextBoundaryType type;
    // What the interface should give at, before and after the offset; an empty string where
    // nothing is there.
    const char16_t *at;
    const char16_t *before;
    const char16_t *after;
};

// ShownView is already a test fixture, so the parameter comes in through WithParamInterface and
// not TestWithParam, which would bring in a second testing::Test.
class Words : public ShownView, public testing::WithParamInterface<WordCase>
{
};

TEST_P(Words, AtBeforeAndAfterAnOffset)
{
    view.AppendText("poll ok\r\n\xf1\xf2\xe0\xf2\xf3\xf1_ok done. Next one\r\n\r\nlast");
    QAccessibleTextInterface *text = textOf(view);
    const QString copy = copiedText(view);
    const WordCase &c = GetParam();
    // For "ok\n" the match is at 5, in "poll ok", and one ahead is 6, the "k". The word there is
    // "ok", with the space before it and the line break after it.
    const int offset = int(copy.indexOf(QString::fromUtf8(c.near))) + c.ahead;
    // A text that is not found gives -1, which leaves the offset one below c.ahead.
    ASSERT_GE(offset, c.ahead);
    int start = -1;
    int end = -1;
    const QString at = text->textAtOffset(offset, c.type, &start, &end);
    EXPECT_EQ(at, QString::fromUtf16(c.at));
    EXPECT_EQ(copy.mid(start, end - start), at) << "the offsets say where it is";
    EXPECT_LE(start, offset);
    // What lies between words counts as a piece too, so the piece before "ok" is the space and not
    // "poll".
    EXPECT_EQ(text->textBeforeOffset(offset, c.type, &start, &end), QString::fromUtf16(c.before));
    EXPECT_EQ(copy.mid(start, end - start), QString::fromUtf16(c.before));
    EXPECT_EQ(text->textAfterOffset(offset, c.type, &start, &end), QString::fromUtf16(c.after));
    EXPECT_EQ(copy.mid(start, end - start), QString::fromUtf16(c.after));
}

// In the sentence case the space after "done." belongs to the sentence before, the line break ends
// "Next one", and the empty line follows as a piece of its own. In the empty line case, one ahead
// of "\n\nlast" is the second break, which is all that line holds.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Words,
    testing::Values(
        WordCase{"WordInsideAWord", "ok\n", 1, QAccessible::WordBoundary, u"ok", u" ", u"\n"},
        WordCase{"CyrillicWordWithUnderscore", "статус", 3, QAccessible::WordBoundary, u"статус_ok",
                 u"\n", u" "},
        WordCase{"WordAfterAPunctuationMark", "Next", 0, QAccessible::WordBoundary, u"Next", u" ",
                 u" "},
        WordCase{"WordOnTheLastLine", "last", 2, QAccessible::WordBoundary, u"last", u"\n", u""},
        WordCase{"SentenceEndsAtTheLineBreak", "Next", 2, QAccessible::SentenceBoundary,
                 u"Next one\n", u"статус_ok done. ", u"\n"},
        WordCase{"EmptyLine", "\n\nlast", 1, QAccessible::LineBoundary, u"\n",
                 u"статус_ok done. Next one\n", u"last"},
        WordCase{"Character", "done", 1, QAccessible::CharBoundary, u"o", u"d", u"n"}),
    [](const testing::TestParamInfo<WordCase> &info) { return info.param.name; });

TEST_F(Accessible, SelectionsAreTheUsersSelection)
{
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(text->cursorPosition(), copy.lastIndexOf(QLatin1Char('\n')) + 1)
        << "the screen reader's caret is on the newest line";
    const int from = int(copy.indexOf(QStringLiteral("line 20:")));
    const int to = int(copy.indexOf(QStringLiteral("line 23:"))) + 4;
    text->setSelection(0, from, to);
    EXPECT_EQ(view.selectedText(), copy.mid(from, to - from));
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, from);
    EXPECT_EQ(end, to);
    EXPECT_EQ(text->cursorPosition(), to) << "the caret at the selection's moving end";

    // The user's selection is the one assistive technology sees.
    view.selectAll();
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, copy.size());

    text->addSelection(10, 20);
    EXPECT_EQ(text->selectionCount(), 1) << "one selection: the new one replaces the old";
    EXPECT_EQ(view.selectedText(), copy.mid(10, 10));
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_FALSE(view.hasSelection());
    // Selects again so that there is a selection for setCursorPosition to end.
    text->addSelection(10, 20);
    text->setCursorPosition(50);
    EXPECT_FALSE(view.hasSelection()) << "putting the caret ends the selection";
    EXPECT_EQ(text->cursorPosition(), 50) << "and the caret stays where it was put";
}

TEST_F(Accessible, CharacterRectanglesAndPointsMatch)
{
    view.ScrollToEnd();
    // Places on the screen are where the last frame drew the rows; on a loaded machine that
    // frame may come later than its interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LogViewPrivate::of(view).framePending(); }));
    const int offset = int(copy.lastIndexOf(QStringLiteral("line 2995:"))) + 3;
    textOf(view)->scrollToSubstring(offset, offset + 1);
    const QRect rect = text->characterRect(offset);
    // characterRect answers in screen coordinates, so the viewport is mapped to them as well.
    // Scrolling moves the text and not the viewport, so the rectangle still holds for the second
    // check.
    const QRect viewport(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
    EXPECT_TRUE(viewport.contains(rect)) << "on the screen, where the view shows it";
    // One pixel in and halfway down keeps the point off the edges shared with neighbouring
    // characters.
    EXPECT_EQ(text->offsetAtPoint(rect.topLeft() + QPoint(1, rect.height() / 2)), offset);
    EXPECT_EQ(text->offsetAtPoint(viewport.topLeft() - QPoint(5, 5)), -1);

    // A line far above comes into view.
    const int early = int(copy.indexOf(QStringLiteral("line 40:")));
    text->scrollToSubstring(early, early + 4);
    EXPECT_TRUE(viewport.contains(text->characterRect(early)));
}

// A log of many times the window: what is read of it is the window's worth, and right.
class LongLog : public ShownView
{
protected:
    void SetUp() override
    {
        ShownView::SetUp();
        QByteArray block;
        for (int i = 0; i < 100000; ++i)
            block +=
                "record " + QByteArray::number(i) + ": adc=" + QByteArray::number(i % 977) + "\r\n";
        view.AppendText(block);
        // Without a line break, so the newest line is an open one whose text the tests know.
        view.AppendText("newest line");
        view.ScrollToEnd();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LogViewPrivate::of(view).framePending(); }));
        text = textOf(view);
        copy = copiedText(view);
        // Were the log to fit in one window, the tests below would no longer show that offsets are
        // the window's.
        ASSERT_GT(copy.size(), 4 * LogTextWindow::MaxCharacters);
    }

    QAccessibleTextInterface *text = nullptr;
    QString copy;
};

TEST_F(LongLog, IsReadAWindowAtATimeThatEndsWithTheNewestLine)
{
    const int count = text->characterCount();
    EXPECT_LE(count, LogTextWindow::MaxCharacters);
    EXPECT_GT(count, 1000) << "the view's lines and more";
    const QString whole = text->text(0, -1);
    EXPECT_EQ(whole.size(), count);
    // Holds because the view was scrolled to the end: the window's last character is the log's
    // last.
    EXPECT_EQ(whole, copy.right(count)) << "the end of the log, as a copy gives it";
    EXPECT_TRUE(whole.startsWith(QStringLiteral("record "))) << "from a line's start";
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(0, QAccessible::NoBoundary, &start, &end).size(), count);

    // Say all asks for the caret, then for the lines from there.
    const int caret = text->cursorPosition();
    EXPECT_EQ(text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("newest line"));
    EXPECT_EQ(start, caret);
    EXPECT_EQ(end, count);
    // 99999 % 977 is 345, so the line is "record 99999: adc=345". The call also sets start and
    // end, which the next check reads back as a range.
    EXPECT_EQ(text->textBeforeOffset(caret, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("record 99999: adc=%1\n").arg(99999 % 977));
    EXPECT_EQ(text->text(start, end), QStringLiteral("record 99999: adc=%1\n").arg(99999 % 977));
    EXPECT_EQ(text->textAfterOffset(caret, QAccessible::LineBoundary, &start, &end), QString());

    // The screen and the window's offsets agree.
    const QRect rect = text->characterRect(caret);
    EXPECT_EQ(text->offsetAtPoint(rect.topLeft() + QPoint(1, rect.height() / 2)), caret);
}

TEST_F(LongLog, ASelectionAndTheCaretAreInTheWindowsOffsets)
{
    const int count = text->characterCount();
    const QString whole = text->text(0, -1);
    // Looked up in the window's text: the same line's index in the copy would lie far past the
    // window's end.
    const int from = int(whole.indexOf(QStringLiteral("record 99990:")));
    ASSERT_GT(from, 0);
    // "record 99990:" is 13 characters long.
    text->setSelection(0, from, from + 13);
    // The view selects in the whole log, so the right text here shows that the window's offsets
    // were carried over to the log's.
    EXPECT_EQ(view.selectedText(), QStringLiteral("record 99990:"));
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, from);
    EXPECT_EQ(end, from + 13);
    EXPECT_EQ(text->cursorPosition(), from + 13);
    EXPECT_EQ(text->characterCount(), count);
}

} // namespace

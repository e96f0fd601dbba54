// SPDX-License-Identifier: MIT
// The events that tell assistive technology of the log's changes, as the accessibility
// bridge receives them. Qt sends events only while assistive technology listens: this runs
// on an X server with the AT-SPI bridge on, in a session bus of its own whose accessibility
// bus is already up, as a desktop session starts it (Qt waits for it to appear). The pace of
// speech follows a clock of the test's own.
#include "logview/logfindbar.h"
#include "logview/logreview.h"
#include "logview/logtextwindow.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/logview/shownview.h"
#include "tests/support/logforms.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

QAccessibleTextInterface *textOf(LogView &view)
{
    return QAccessible::queryAccessibleInterface(&view)->textInterface();
}

// The events the view sends, as the accessibility bridge receives them.
struct Heard
{
    QAccessible::Event type;
    int position;
    QString text;
    QObject *object = nullptr;
};
std::vector<Heard> heard;

void listen(QAccessibleEvent *event)
{
    Heard h{event->type(), -1, {}, event->object()};
    if (event->type() == QAccessible::TextInserted) {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        h.position = inserted->changePosition();
        h.text = inserted->textInserted();
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        h.position = removed->changePosition();
        h.text = removed->textRemoved();
    } else if (event->type() == QAccessible::TextCaretMoved) {
        h.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
    } else if (event->type() == QAccessible::TextSelectionChanged) {
        h.position = static_cast<QAccessibleTextSelectionEvent *>(event)->selectionStart();
    }
    heard.push_back(h);
}

std::vector<Heard> heardOf(QAccessible::Event type)
{
    std::vector<Heard> found;
    for (const Heard &h : heard)
        if (h.type == type)
            found.push_back(h);
    return found;
}

class Events : public ShownView
{
protected:
    void SetUp() override
    {
        ShownView::SetUp();
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000))
            << "the accessibility bridge did not come up";
        heard.clear();
        QAccessible::installUpdateHandler(listen);
        LogViewPrivate::of(view).setSpeechClock([this] { return now; });
    }
    void TearDown() override { QAccessible::installUpdateHandler(nullptr); }
    void waitForFrame()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LogViewPrivate::of(view).framePending(); }));
    }
    // The clock goes on to when the lines waiting may be told, where the speech's timer
    // fires.
    void speechIsDue()
    {
        LogSpeech &speech = LogViewPrivate::of(view).speech();
        const std::optional<SpeechPacer::Clock::time_point> next = speech.nextTime();
        ASSERT_TRUE(next) << "no lines wait to be told";
        now = std::max(now, *next);
        speech.announceDue();
    }

    SpeechPacer::Clock::time_point now{};
};

TEST_F(Events, OneInsertAFrameWithWhatTheFrameAdds)
{
    view.AppendText("first\r\n");
    waitForFrame();
    heard.clear();
    // Blocks that come within one frame: one event for all of them.
    const std::string separator = LogForms::separatorLine("9:05:07", false);
    view.AppendText("second ");
    view.AddLine(QByteArray::fromStdString(separator));
    view.AppendText("\xe4\xe0\r\nthird");
    waitForFrame();
    const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].position, 6);
    EXPECT_EQ(inserted[0].text, QStringLiteral("second \n") + QString::fromStdString(separator) +
                                    QStringLiteral("да\nthird"));
    EXPECT_TRUE(heardOf(QAccessible::TextCaretMoved).empty())
        << "the screen reader's caret moves only when the user moves it";
}

TEST_F(Events, ClearingRemovesTheTextHeardOf)
{
    view.AppendText("one\r\ntwo");
    waitForFrame();
    heard.clear();
    view.Clear();
    const std::vector<Heard> removed = heardOf(QAccessible::TextRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].position, 0);
    EXPECT_EQ(removed[0].text, QStringLiteral("one\ntwo"));
    view.AppendText("three");
    waitForFrame();
    const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].position, 0);
    EXPECT_EQ(inserted[0].text, QStringLiteral("three"));
}

// Lines enough for several windows.
QByteArray manyRecords(int count)
{
    QByteArray block;
    for (int i = 0; i < count; ++i)
        block +=
            "record " + QByteArray::number(i) + ": adc=" + QByteArray::number(i % 977) + "\r\n";
    return block;
}

TEST_F(Events, ALongLogIsToldOfAndClearedAWindowAtATime)
{
    QAccessibleTextInterface *text = textOf(view);
    for (int block = 0; block < 10; ++block) {
        view.AppendText(manyRecords(20000));
        view.ScrollToEnd();
        waitForFrame();
        ASSERT_LE(text->characterCount(), LogTextWindow::MaxCharacters);
    }
    ASSERT_GT(LogText::length(LogViewPrivate::of(view).store()), 8 * LogTextWindow::MaxCharacters);
    for (const Heard &h : heard) {
        EXPECT_LE(h.text.size(), LogTextWindow::MaxCharacters);
        EXPECT_LE(h.position, LogTextWindow::MaxCharacters);
    }
    EXPECT_FALSE(heardOf(QAccessible::TextRemoved).empty()) << "the window lost its front";
    const QString held = text->text(0, -1);
    EXPECT_TRUE(held.endsWith(QStringLiteral("record 19999: adc=%1\n").arg(19999 % 977)));
    heard.clear();
    view.Clear();
    const std::vector<Heard> removed = heardOf(QAccessible::TextRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].position, 0);
    EXPECT_EQ(removed[0].text, held) << "what the window held, not the log";
    EXPECT_EQ(text->characterCount(), 0);
}

TEST_F(Events, TheArrowKeysTakeTheWindowAlongPastItsEnd)
{
    view.AppendText(manyRecords(50000));
    view.ScrollToEnd();
    waitForFrame();
    QAccessibleTextInterface *text = textOf(view);
    int start = -1;
    int end = -1;
    // Up line by line until the window moves: the caret event says where the caret is in the
    // window as it is then, and the line there is the one the caret went to.
    int moved = 0;
    for (int line = 49999; line > 49999 - 6000 && moved < 2; --line) {
        heard.clear();
        QTest::keyClick(&view, Qt::Key_Up);
        const std::vector<Heard> caret = heardOf(QAccessible::TextCaretMoved);
        // A second when the view's scroll then moves the window: the last one holds.
        ASSERT_FALSE(caret.empty());
        ASSERT_LE(caret.size(), 2u);
        ASSERT_EQ(
            text->textAtOffset(caret.back().position, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("record %1: adc=%2\n").arg(line - 1).arg((line - 1) % 977));
        if (!heardOf(QAccessible::TextRemoved).empty()) {
            ++moved;
            EXPECT_GT(start, 0) << "lines to spare before the caret";
            EXPECT_LE(text->characterCount(), LogTextWindow::MaxCharacters);
        }
    }
    EXPECT_EQ(moved, 2) << "the window went along, twice";
}

QString recordLine(int number)
{
    return QStringLiteral("record %1: adc=%2\n").arg(number).arg(number % 977);
}

TEST_F(Events, SayAllReadsTheLogOnAWindowAtATime)
{
    view.AppendText(manyRecords(20000));
    view.ScrollToEnd();
    waitForFrame();
    QAccessibleTextInterface *text = textOf(view);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    waitForFrame();
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // As Orca's say all asks: the caret, the count once, then line after line up to that
        // count, each brought into view as it is read.
        int offset = text->cursorPosition();
        const int count = text->characterCount();
        int start = -1;
        int end = -1;
        int lastRead = offset;
        if (round > 0)
            --next; // it begins again on the line it ended on
        for (int lines = 0; offset < count; ++lines) {
            const QString line =
                text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            ASSERT_EQ(line, recordLine(next)) << "read in order, none left out";
            ++next;
            text->scrollToSubstring(start, end);
            if (lines % 25 == 0)
                waitForFrame();
            lastRead = start;
            offset = qMax(end, offset + 1);
        }
        // Orca leaves the caret at the start of the last line it read.
        text->setCursorPosition(lastRead);
        waitForFrame();
    }
    EXPECT_GT(next, 5 * LogTextWindow::MaxCharacters / 4 / int(recordLine(19999).size()))
        << "more than two windows' worth: each one read on from where the last one ended";
}

TEST_F(Events, SelectingTellsOfTheSelectionAndTheCaret)
{
    view.AppendText("abc\r\ndef");
    waitForFrame();
    heard.clear();
    textOf(view)->setSelection(0, 2, 6);
    ASSERT_EQ(heardOf(QAccessible::TextSelectionChanged).size(), 1u);
    EXPECT_EQ(heardOf(QAccessible::TextSelectionChanged)[0].position, 2);
    ASSERT_EQ(heardOf(QAccessible::TextCaretMoved).size(), 1u);
    EXPECT_EQ(heardOf(QAccessible::TextCaretMoved)[0].position, 6);
    heard.clear();
    textOf(view)->setSelection(0, 2, 6);
    EXPECT_TRUE(heard.empty()) << "the same selection again is no change";
}

TEST_F(Events, TheArrowKeysMoveTheReadersCaretByLines)
{
    view.AppendText("one\r\ntwo\r\nthree\r\n");
    waitForFrame();
    QAccessibleTextInterface *text = textOf(view);
    EXPECT_EQ(text->cursorPosition(), 8) << "on the newest line, \"three\"";
    heard.clear();
    QTest::keyClick(&view, Qt::Key_Up);
    ASSERT_EQ(heardOf(QAccessible::TextCaretMoved).size(), 1u);
    EXPECT_EQ(heardOf(QAccessible::TextCaretMoved)[0].position, 4) << "at \"two\"";

    // The log grows: the caret stays with the user, and no one hears of it.
    heard.clear();
    view.AppendText("four\r\nfive\r\n");
    waitForFrame();
    EXPECT_EQ(text->cursorPosition(), 4);
    EXPECT_TRUE(heardOf(QAccessible::TextCaretMoved).empty());

    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(text->cursorPosition(), 0) << "the first line is as far as it goes";
    heard.clear();
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_TRUE(heard.empty()) << "no move, nothing to tell";

    // Back at the newest line, the caret goes with the log again: not with a frame while
    // its line is in view, to the newest line once its line has left the view.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(text->cursorPosition(), 19);
    heard.clear();
    view.AppendText("six\r\n");
    waitForFrame();
    EXPECT_EQ(text->cursorPosition(), 19) << "\"five\" is still in view";
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    view.AppendText(many);
    view.ScrollToEnd();
    waitForFrame();
    EXPECT_EQ(text->cursorPosition(), text->characterCount() - 9) << "at \"line 199\"";
    EXPECT_TRUE(heardOf(QAccessible::TextCaretMoved).empty());
}

TEST_F(Events, AfterAClearTheReadersCaretGoesWithTheLogAgain)
{
    QAccessibleTextInterface *text = textOf(view);
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    // Cleared with a selection and without, and with the caret the user put back in the log.
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "with a selection" : "without");
        view.AppendText(many);
        view.ScrollToEnd();
        waitForFrame();
        QTest::keyClick(&view, Qt::Key_Up);
        if (selected)
            view.selectAll();
        view.Clear();
        EXPECT_EQ(text->cursorPosition(), 0);
        view.AppendText(many);
        view.ScrollToEnd();
        waitForFrame();
        EXPECT_EQ(text->cursorPosition(), text->characterCount() - 8) << "at \"line 99\"";
        view.Clear();
    }
}

TEST_F(Events, TheCaretGoesToTheLineToldNotWithEveryFrame)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    ASSERT_TRUE(view.hasFocus());
    QAccessibleTextInterface *text = textOf(view);
    QSignalSpy announced(&view, &LogView::announced);
    view.AppendText("first line\r\n");
    waitForFrame();
    speechIsDue();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.takeFirst().at(0).toString(), QStringLiteral("first line"));
    EXPECT_EQ(text->cursorPosition(), 0) << "on the line told";

    // Lines come while "first line" is being said: the screen reader may be reading off the
    // screen, and finds the caret where it was.
    heard.clear();
    view.AppendText("second\r\nthird\r\n");
    waitForFrame();
    EXPECT_TRUE(announced.isEmpty()) << "\"first line\" is still being said";
    EXPECT_EQ(text->cursorPosition(), 0) << "not on the newest line with the frame";
    speechIsDue();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.takeFirst().at(0).toString(), QStringLiteral("Строк: 2. third"));
    EXPECT_EQ(text->cursorPosition(), 18) << "on \"third\", told just now";
    EXPECT_TRUE(heardOf(QAccessible::TextCaretMoved).empty())
        << "no one is told of a caret the user did not move";
}

TEST_F(Events, NewLinesAreAnnouncedAtThePaceOfSpeech)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    ASSERT_TRUE(view.hasFocus());
    QSignalSpy announced(&view, &LogView::announced);
    // What the focus says is not cut off: the first line waits for it.
    view.AppendText("first line\r\n");
    waitForFrame();
    EXPECT_TRUE(announced.isEmpty()) << "the focus is still being said";
    speechIsDue();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.takeFirst().at(0).toString(), QStringLiteral("first line"));

    // A separator and two lines within one frame, before "first line" can have been said.
    const std::string separator = LogForms::separatorLine("9:05:07", false);
    view.AddLine(QByteArray::fromStdString(separator));
    view.AppendText("second\r\nthird\r\nopen");
    waitForFrame();
    EXPECT_TRUE(announced.isEmpty()) << "\"first line\" is still being said";
    speechIsDue();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.takeFirst().at(0).toString(), QStringLiteral("Строк: 3. third"));

    // The separator alone is its time; the open line is told once it is complete.
    view.AddLine(QByteArray::fromStdString(separator));
    waitForFrame();
    speechIsDue();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.takeFirst().at(0).toString(), QStringLiteral("open"));
    view.AppendText("\r\n");
    view.AddLine(QByteArray::fromStdString(separator));
    waitForFrame();
    speechIsDue();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.takeFirst().at(0).toString(), QStringLiteral("Строк: 2. 9:05:07"));
}

TEST_F(Events, NothingIsAnnouncedWithoutTheFocus)
{
    view.clearFocus();
    QSignalSpy announced(&view, &LogView::announced);
    view.AppendText("one\r\ntwo\r\n");
    waitForFrame();
    LogSpeech &speech = LogViewPrivate::of(view).speech();
    EXPECT_EQ(speech.nextTime(), std::nullopt) << "no lines wait to be told";
    now += 1h;
    speech.announceDue();
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(Events, TheReviewTellsWhichMatchIsCurrentAndTheCaretGoesThere)
{
    view.AppendText("one error\r\ntwo\r\nthree ERROR\r\n");
    LogReview review(view);
    review.show();
    review.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&review));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&review)->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&review)->text(QAccessible::Name),
              QStringLiteral("Просмотр лога"));
    QSignalSpy told(&review.view(), &LogView::announced);
    review.showFind();
    heard.clear();
    review.findBar().findChild<QLineEdit *>()->insert(QStringLiteral("error"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return review.findBar().search().caughtUp(); }));
    QTest::keyClick(review.findBar().findChild<QLineEdit *>(), Qt::Key_F3);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.last().at(0).toString(), QStringLiteral("2 из 2"));
    // The reader's caret at the start of the match, "ERROR" on the third line.
    const int at = int(QStringLiteral("one error\ntwo\nthree ").size());
    EXPECT_EQ(textOf(review.view())->cursorPosition(), at);
    std::vector<Heard> moved = heardOf(QAccessible::TextCaretMoved);
    std::erase_if(moved, [&](const Heard &h) { return h.object != &review.view(); });
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back().position, at);
}

} // namespace

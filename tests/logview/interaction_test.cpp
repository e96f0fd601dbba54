// SPDX-License-Identifier: MIT
// What a user does with the view: selecting, copying, keys, focus, scrolling.
#include "logview/dragscroll.h"
#include "logview/logview.h"
#include "tests/logview/shownview.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

namespace {

// The view between two line edits in a shown, active window, so that focus and Tab behave
// as in the program.
class Interaction : public testing::Test
{
protected:
    // Adding the widgets in this order makes them the window's children in this order, which is
    // the order Tab takes. The focus is set last, once the window is active, as a widget in an
    // inactive window doesn't have it yet.
    void SetUp() override
    {
        view->setFont(logFont());
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        window.resize(433, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        // The paste test counts on this: it expects the item disabled without emptying the
        // clipboard itself.
        QApplication::clipboard()->clear();
    }

    // The point at the left edge of a column of a row on screen, half-way down the row.
    QPoint at(int column, int row) const
    {
        // One pixel in from the left keeps the point inside the cell but nearest to its left side,
        // so a press at column 2 lands before character 2 and not after it.
        const QRect cell = cellRect(*view, column, row);
        return QPoint(cell.left() + 1, cell.center().y());
    }
    static QString clipboardText() { return QApplication::clipboard()->text(); }

    // The layout hands the three widgets below to this window, which deletes them when the fixture
    // goes; no test may delete them.
    QWidget window;
    QLineEdit *before = new QLineEdit;
    LogView *view = new LogView;
    QLineEdit *after = new QLineEdit;
};

TEST_F(Interaction, SelectAllThenCopyGivesTheText)
{
    // The length is the whole of the bytes: 5 before the line break, 2 for it and 8 after it.
    view->AppendText(QByteArray("ab\tc\x01\r\nline2\x7f\x98\xcf", 15));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // The CR LF comes out as one newline, the control codes 01 and 7F as their control pictures,
    // 98, which has no character in the code page, as U+FFFD, and CF as the Cyrillic capital П.
    EXPECT_EQ(clipboardText(), QString::fromUtf16(u"ab\tc\u2401\nline2\u2421\uFFFD\u041F"));
}

TEST_F(Interaction, CtrlInsertCopies)
{
    view->AppendText("abc");
    view->selectAll();
    QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), "abc");
}

TEST_F(Interaction, SelectionSignalsTellWhetherThereIsSomethingToCopy)
{
    view->AppendText("0123456789");
    std::vector<bool> available;
    int changes = 0;
    QObject::connect(view, &LogView::copyAvailable, [&](bool yes) { available.push_back(yes); });
    QObject::connect(view, &LogView::selectionChanged, [&] { ++changes; });
    // A press alone selects nothing, so no change may be signalled yet.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(2, 0));
    EXPECT_EQ(changes, 0);
    QTest::mouseMove(view->viewport(), at(4, 0));
    QTest::mouseMove(view->viewport(), at(6, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(6, 0));
    // Two moves change the selection twice, from "23" to "2345", but there being something to copy
    // begins only once. The release at the place of the last move adds neither signal.
    EXPECT_EQ(available, std::vector<bool>{true});
    EXPECT_EQ(changes, 2);
    view->Clear();
    // Clearing the log takes the selection with it, which counts as one more change and ends what
    // there was to copy.
    EXPECT_EQ(available, (std::vector<bool>{true, false}));
    EXPECT_EQ(changes, 3);
}

TEST_F(Interaction, DragSelectsPartOfALine)
{
    view->AppendText("0123456789\r\nabcdefghij");
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(2, 0));
    QTest::mouseMove(view->viewport(), at(4, 0));
    QTest::mouseMove(view->viewport(), at(6, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(6, 0));
    // From before character 2 to before character 6: the character under the pointer at the end is
    // not taken.
    EXPECT_EQ(view->selectedText(), "2345");
    view->copy();
    EXPECT_EQ(clipboardText(), "2345");
}

TEST_F(Interaction, DragAcrossLinesJoinsThemWithNewline)
{
    view->AppendText("0123456789\r\nabcdefghij");
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(7, 0));
    QTest::mouseMove(view->viewport(), at(3, 1));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(3, 1));
    // The rest of row 0 from column 7, then the first three characters of row 1; the CR LF between
    // them is copied as one newline.
    EXPECT_EQ(view->selectedText(), "789\nabc");
}

TEST_F(Interaction, ShiftClickExtendsTheSelection)
{
    view->AppendText("0123456789");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(8, 0));
    // The plain click selects nothing but leaves the anchor at 1; the click with Shift moves the
    // other end to 8, which takes characters 1 to 7.
    EXPECT_EQ(view->selectedText(), "1234567");
}

TEST_F(Interaction, DoubleClickSelectsAWord)
{
    view->AppendText("poll \xf1\xf2\xe0\xf2\xf3\xf1_ok done");
    // Column 7 is the third letter of the word, which runs from 5 to 13. The underscore and Latin
    // letters belong to it as the Cyrillic ones do, and the spaces end it.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at(7, 0));
    EXPECT_EQ(view->selectedText(), QString::fromUtf16(u"статус_ok"));
}

// An item as the menu shows it: its text, then the keys beside it.
QString shownItem(const QAction &action)
{
    // A text with a TAB already carries its keys, and adding the shortcut would show them twice.
    // An item without a shortcut is its text alone.
    if (action.text().contains(QLatin1Char('\t')) || action.shortcut().isEmpty())
        return action.text();
    return action.text() + QLatin1Char('\t') + action.shortcut().toString(QKeySequence::NativeText);
}

TEST_F(Interaction, ContextMenuOffersItsItemsWithTheTerminalsKeys)
{
    view->AppendText("abc");
    // Text to paste, without which the second item would be disabled.
    QApplication::clipboard()->setText(QStringLiteral("x"));
    QStringList offered;
    QList<bool> enabled;
    // The menu runs its own loop; look at it and pick Select All from inside.
    QTimer::singleShot(0, [&] {
        // The timer is set before the event is sent, because sendEvent comes back only after the
        // menu has closed; this runs from the menu's own loop.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            offered << shownItem(*action);
            // Read before Select All is triggered further down the list, so Copy is seen as it was
            // when the menu opened, with nothing selected.
            enabled << action->isEnabled();
            if (action->text() == QStringLiteral("Выделить всё"))
                action->trigger();
        }
        // Ends the menu's loop; while it is open, the sendEvent below doesn't return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at(1, 0),
                            view->viewport()->mapToGlobal(at(1, 0)));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("&Копировать\tCtrl+Shift+C"),
                                    QStringLiteral("&Вставить\tCtrl+Shift+V, Shift+Ins"),
                                    QStringLiteral("Выделить всё\tCtrl+A"),
                                    QStringLiteral("&Сохранить лог…\tCtrl+Shift+S"),
                                    QStringLiteral("&Просмотр лога")}));
    EXPECT_EQ(enabled, (QList<bool>{false, true, true, true, true}));
    EXPECT_EQ(view->selectedText(), "abc");
}

TEST_F(Interaction, PasteIsOfferedOnlyWithTextOnTheClipboard)
{
    // Starts as true, so the test also fails if the menu has no such item.
    bool pasteEnabled = true;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            if (action->text().startsWith(QStringLiteral("&Вставить")))
                pasteEnabled = action->isEnabled();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at(1, 0),
                            view->viewport()->mapToGlobal(at(1, 0)));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_FALSE(pasteEnabled);
}

TEST_F(Interaction, ClickGivesTheFocus)
{
    // SetUp gave the view the focus, so it has to go elsewhere first for the click to prove
    // anything.
    after->setFocus();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(0, 0));
    EXPECT_TRUE(view->hasFocus());
}

TEST_F(Interaction, KeyPressComesBeforeTheViewHandlesTheKey)
{
    view->AppendText("abc");
    std::vector<char> keys;
    // Starts as the wrong answer: only a signal that comes before the selection is made turns it
    // to false.
    bool selectedWhenCalled = true;
    QObject::connect(view, &LogView::keyTyped, [&](char key) {
        keys.push_back(key);
        selectedWhenCalled = view->hasSelection();
    });
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A is typed as the control code 1, and the view selects all as well: the one key does
    // both.
    EXPECT_EQ(keys, std::vector<char>{1});
    EXPECT_FALSE(selectedWhenCalled);
    EXPECT_TRUE(view->hasSelection());
}

TEST_F(Interaction, TypedCharactersAreSignalledAndLeaveTheText)
{
    view->AppendText("abc");
    std::vector<char> keys;
    QObject::connect(view, &LogView::keyTyped, [&](char key) { keys.push_back(key); });
    QTest::keyClicks(view, "x1 ");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Escape);
    // Return comes as 13 and Escape as 27. The log still reads "abc" afterwards, as the view
    // doesn't echo what is typed.
    EXPECT_EQ(keys, (std::vector<char>{'x', '1', ' ', 13, 27}));
    EXPECT_EQ(view->text(), "abc");
}

TEST_F(Interaction, TabMovesTheFocusWithoutAKeyTyped)
{
    int calls = 0;
    QObject::connect(view, &LogView::keyTyped, [&](char) { ++calls; });
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    view->setFocus();
    // Qt reports Shift+Tab as the key Backtab with Shift held, so that is what is sent here.
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(calls, 0);
}

struct NavigationCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int start; // scroll bar value before the key, -1 for the bottom
    int pages; // expected move in pages; -100/100 for top/bottom
};

class Navigation : public Interaction, public testing::WithParamInterface<NavigationCase>
{
};

TEST_P(Navigation, KeysScroll)
{
    // Far more rows than the window has room for, so that the scroll bar has a range of several
    // pages.
    for (int i = 0; i < 300; ++i)
        view->AddLine("line");
    QScrollBar *bar = view->verticalScrollBar();
    // The bottom is known only once the lines are in, so a case asks for it with -1.
    const int start = GetParam().start < 0 ? bar->maximum() : GetParam().start;
    bar->setValue(start);
    QTest::keyClick(view, GetParam().key, GetParam().modifiers);
    const int pages = GetParam().pages;
    // 100 and -100 are marks for the two ends, not page counts. The other cases are not clamped to
    // the bar's range, so their start must leave a whole page to move: PageUp from 100 needs a
    // page of at most 100 rows.
    const int expected = pages == -100  ? 0
                         : pages == 100 ? bar->maximum()
                                        : start + pages * bar->pageStep();
    EXPECT_EQ(bar->value(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Navigation,
    testing::Values(NavigationCase{"PageDown", Qt::Key_PageDown, {}, 0, 1},
                    NavigationCase{"PageUp", Qt::Key_PageUp, {}, 100, -1},
                    NavigationCase{"CtrlHome", Qt::Key_Home, Qt::ControlModifier, -1, -100},
                    NavigationCase{"CtrlEnd", Qt::Key_End, Qt::ControlModifier, 0, 100},
                    // The keypad's keys with Num Lock off move as the others do.
                    NavigationCase{"KeypadCtrlHome", Qt::Key_Home,
                                   Qt::ControlModifier | Qt::KeypadModifier, -1, -100},
                    NavigationCase{"KeypadCtrlEnd", Qt::Key_End,
                                   Qt::ControlModifier | Qt::KeypadModifier, 0, 100}),
    [](const testing::TestParamInfo<NavigationCase> &info) { return info.param.name; });

TEST_F(Interaction, WheelScrollsDown)
{
    for (int i = 0; i < 300; ++i)
        view->AddLine("line");
    view->verticalScrollBar()->setValue(0);
    const QPointF inside(at(1, 1));
    // One notch of a wheel is 120, and a negative value turns it towards the user. How many rows a
    // notch moves is a setting of the system, so the test asks only that the view moved.
    QWheelEvent wheel(inside, view->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
}

// A drag held past the view's top or bottom edge, the pointer moved as a hand moves it (a
// little, every frame) or held still.
struct DragCase
{
    const char *name;
    bool above;
    bool moving;
};

void PrintTo(const DragCase &c, std::ostream *out)
{
    *out << c.name;
}

class DragPastTheEdge : public Interaction, public testing::WithParamInterface<DragCase>
{
protected:
    static constexpr std::chrono::milliseconds Frame{16};

    void SetUp() override
    {
        // The lines come before the bar is set, as its maximum depends on them. Starting at the
        // end opposite the case's edge leaves the whole log to scroll through. The press begins
        // the drag that each test goes on with and releases.
        Interaction::SetUp();
        for (int i = 0; i < 300; ++i)
            view->AddLine("line");
        bar()->setValue(GetParam().above ? bar()->maximum() : 0);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(1, 1));
    }

    QScrollBar *bar() const { return view->verticalScrollBar(); }

    // A point a few pixels outside the viewport past the edge of the case, a little to the
    // side with each step.
    QPoint outside(int step) const
    {
        // Above, y goes through -3, -4 and -5; below, through 3 to 5 pixels past the height. Every
        // step stays outside, so a moving pointer never comes back in by accident.
        const int y = GetParam().above ? -3 - step % 3 : view->viewport()->height() + 3 + step % 3;
        return QPoint(at(1 + step % 8, 0).x(), y);
    }

    // Holds the pointer outside for a while, the case's way; the time it took.
    std::chrono::milliseconds holdOutside(std::chrono::milliseconds duration)
    {
        // The clock decides, not a count of steps, since a wait may last longer than a frame. The
        // time really taken is returned for the caller to reckon with.
        const auto begin = std::chrono::steady_clock::now();
        QTest::mouseMove(view->viewport(), outside(0));
        for (int step = 1; std::chrono::steady_clock::now() - begin < duration; ++step) {
            // Waiting runs the event loop, which lets the view's timers fire. In the still cases
            // there is just the one move before the loop, so the scrolling can't come from further
            // moves.
            QTest::qWait(int(Frame.count()));
            if (GetParam().moving)
                QTest::mouseMove(view->viewport(), outside(step));
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
    }

    // How far the view scrolls within a time, with the pointer moving inside it every frame.
    int scrolledInside(std::chrono::milliseconds duration)
    {
        // Read before the first move inside, with no events handled in between, so a row scrolled
        // after the pointer came back would be counted.
        const int before = bar()->value();
        const auto begin = std::chrono::steady_clock::now();
        for (int step = 0; std::chrono::steady_clock::now() - begin < duration; ++step) {
            QTest::mouseMove(view->viewport(), at(1 + step % 8, 1));
            QTest::qWait(int(Frame.count()));
        }
        return bar()->value() - before;
    }

    // The rows scrolled towards the case's edge.
    int rowsTowardsTheEdge(int from) const
    {
        // Scrolling up lowers the bar's value, so the difference is turned round for the upper
        // edge; rows the right way count as positive for both.
        return GetParam().above ? from - bar()->value() : bar()->value() - from;
    }
};

TEST_P(DragPastTheEdge, ScrollsARowEachIntervalWhileThePointerIsOutside)
{
    const int start = bar()->value();
    const std::chrono::milliseconds held = holdOutside(std::chrono::seconds(1));
    // Generous both ways: a loaded machine delivers the timer late, and a coarse timer may
    // come a little early.
    const double intervals = double(held.count()) / double(DragScroll::Interval.count());
    const int rows = rowsTowardsTheEdge(start);
    // Held for 20 intervals, the view must scroll 5 to 31 rows. The lower bound catches a view
    // that scrolls only when the pointer moves, the upper one a view that scrolls an extra row for
    // each move.
    EXPECT_GE(rows, intervals / 4) << "held outside for " << held.count() << " ms";
    EXPECT_LE(rows, intervals * 1.5 + 1) << "held outside for " << held.count() << " ms";
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, outside(0));
}

TEST_P(DragPastTheEdge, StopsWhenThePointerComesBackInside)
{
    const int start = bar()->value();
    holdOutside(10 * DragScroll::Interval);
    // Without scrolling first, the standstill checked next would prove nothing.
    ASSERT_GT(rowsTowardsTheEdge(start), 0);
    EXPECT_EQ(scrolledInside(10 * DragScroll::Interval), 0);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(1, 1));
}

TEST_P(DragPastTheEdge, StopsWhenTheButtonIsReleased)
{
    const int start = bar()->value();
    holdOutside(10 * DragScroll::Interval);
    ASSERT_GT(rowsTowardsTheEdge(start), 0);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, outside(0));
    // Taken after the release; the pointer then stays outside with no button held, and the bar
    // must not move from here.
    const int released = bar()->value();
    holdOutside(10 * DragScroll::Interval);
    EXPECT_EQ(bar()->value(), released);
}

// Both edges, each with the pointer moving and still: the still cases need scrolling that goes on
// by itself, the moving ones show that moves neither hurry it nor hold it up.
INSTANTIATE_TEST_SUITE_P(
    Drags, DragPastTheEdge,
    testing::Values(DragCase{"BelowMoving", false, true}, DragCase{"BelowStill", false, false},
                    DragCase{"AboveMoving", true, true}, DragCase{"AboveStill", true, false}),
    [](const testing::TestParamInfo<DragCase> &info) { return info.param.name; });

} // namespace

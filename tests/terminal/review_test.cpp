// SPDX-License-Identifier: MIT
// The review of the log beside the window: opened by Ctrl+Shift+F or from the log's context
// menu, without a byte to the device; keys typed into it go nowhere; it holds still while the
// blocks come and the window's log shows the end after every one; the clear button empties
// both; closing it leaves the window as it was.
#include "logview/logfindbar.h"
#include "logview/logreview.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/support/viewpositions.h"
#include "tests/terminal/windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Drives a real window with a connected device and checks the log review that opens beside it.
// SetUp() fills the log, show() hands further bytes straight to the form's renderer, and the tests
// then compare the review's view with Memo1, the window's own log. What goes to the device is
// judged by how far keyRequests() has grown. The review is looked up among the form's children at
// each use, so no test keeps a pointer to it past its closing.
class ReviewWindow : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        connect();
        showAndActivate();
        // Enough lines to give the scroll bars a range: in a log that fits its view the maximum is
        // 0, and atEnd() would hold whatever the view did.
        for (int i = 0; i < 200; ++i)
            show("line " + std::to_string(i) + "\r\n");
    }

    void show(const std::string &bytes)
    {
        form->renderer.showBlock(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 int32_t(bytes.size()));
    }

    LogReview *review() const
    {
        // Null while no review exists, which the tests use as the sign that it is closed and
        // deleted.
        return form->findChild<LogReview *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // Returns void because the ASSERT macros leave the function with a plain return.
    void openWithKey()
    {
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_NE(review(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(review()));
    }

    static bool atEnd(const LogView &view)
    {
        return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    }
};

TEST_F(ReviewWindow, FindKeyOpensItWithItsFindBarAndSendsNothing)
{
    const size_t before = keyRequests().size();
    openWithKey();
    EXPECT_EQ(keyRequests().size(), before);
    // A child of the form by ownership, yet a top-level window of its own.
    EXPECT_TRUE(review()->isWindow());
    EXPECT_TRUE(review()->findBar().isVisible());
    EXPECT_EQ(review()->windowTitle(), QStringLiteral("Просмотр лога"));
    EXPECT_EQ(review()->view().text(), form->Memo1->text());
    EXPECT_EQ(review()->view().font(), form->Memo1->font());
    // Again: the one review is raised, not a second one made.
    QTest::keyClick(form->Memo1, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    // This search goes through all levels of children, unlike review(), so a second review deeper
    // down would be counted too.
    EXPECT_EQ(form->findChildren<LogReview *>().size(), 1);
}

TEST_F(ReviewWindow, ContextMenuOpensIt)
{
    // Queued before the event is sent: the menu runs its own event loop inside sendEvent(), and
    // this is what fires there.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("&Просмотр лога"))
                action->trigger();
        }
        // trigger() leaves the menu open; closing it ends its loop and lets sendEvent() return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            form->Memo1->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(form->Memo1->viewport(), &event);
    ASSERT_NE(review(), nullptr);
    EXPECT_TRUE(review()->isVisible());
    EXPECT_FALSE(review()->findBar().isVisible()) << "the menu opens the review alone";
}

TEST_F(ReviewWindow, KeysTypedIntoItSendNothing)
{
    openWithKey();
    review()->view().setFocus();
    const size_t before = keyRequests().size();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space})
        QTest::keyClick(&review()->view(), key);
    QTest::keyClick(&review()->view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(keyRequests().size(), before);
    // The counter-check: one key in the window's log adds one request, so the unchanged count
    // above is not due to sending being dead altogether.
    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_A);
    EXPECT_EQ(keyRequests().size(), before + 1) << "the window's log still sends";
}

TEST_F(ReviewWindow, HoldsStillWhileTheWindowsLogShowsTheEnd)
{
    openWithKey();
    LogView &held = review()->view();
    QTest::keyClick(&held, Qt::Key_Home, Qt::ControlModifier);
    for (const bool hex : {false, true}) {
        form->CheckBox1->setChecked(hex);
        for (int i = 0; i < 30; ++i) {
            // Checked after each block, so that a jump which a later block would undo is still
            // caught.
            show("more " + std::to_string(i) + "\r\n");
            ASSERT_TRUE(atEnd(*form->Memo1));
            ASSERT_EQ(held.verticalScrollBar()->value(), 0);
        }
    }
    EXPECT_EQ(held.text(), form->Memo1->text());
    QTest::keyClick(&held, Qt::Key_End, Qt::ControlModifier);
    show("last\r\n");
    EXPECT_TRUE(atEnd(held)) << "back at the end, it follows";
}

TEST_F(ReviewWindow, ClearButtonEmptiesBothAndKeepsEveryPlaceInEach)
{
    openWithKey();
    LogView &held = review()->view();
    // The view is off its end, with a selection and found matches, so the clearing has positions
    // of several kinds to reset.
    QTest::keyClick(&held, Qt::Key_PageUp);
    held.selectAll();
    review()->findBar().open();
    QTest::keyClick(review()->findBar().findChild<QLineEdit *>(), Qt::Key_1);
    ASSERT_GT(review()->findBar().search().count(), 0);
    QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
    // The cast and as_const bring both to one pointer type, which the deduced list needs.
    for (const LogView *view : {static_cast<const LogView *>(form->Memo1), &std::as_const(held)}) {
        EXPECT_TRUE(view->text().isEmpty());
        EXPECT_EQ(ViewPositions::misplaced(*view), "");
    }
    EXPECT_EQ(review()->findBar().search().count(), 0);
    // Runs the event loop, so that work still pending in the views meets the empty log before new
    // lines arrive.
    QTest::qWait(150);
    for (int i = 0; i < 60; ++i)
        show("again " + std::to_string(i) + "\r\n");
    EXPECT_EQ(ViewPositions::misplaced(*form->Memo1), "");
    EXPECT_EQ(ViewPositions::misplaced(held), "");
    EXPECT_TRUE(atEnd(*form->Memo1));
}

TEST_F(ReviewWindow, ClosingItChangesNothingInTheWindow)
{
    form->Memo1->setFocus();
    form->Memo1->selectAll();
    const QRect geometry = form->geometry();
    const QByteArray text = form->Memo1->text();
    openWithKey();
    QTest::keyClick(&review()->view(), Qt::Key_PageUp);
    review()->close();
    // Deletion needs the event loop, which qWaitFor() runs while it asks again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return review() == nullptr; })) << "closed, it is gone";
    EXPECT_EQ(form->geometry(), geometry);
    EXPECT_EQ(form->Memo1->text(), text);
    EXPECT_TRUE(form->Memo1->hasSelection());
    EXPECT_EQ(form->StatusBar1->panelText(), Connected);
    show("after\r\n");
    EXPECT_TRUE(atEnd(*form->Memo1));
    EXPECT_EQ(ViewPositions::misplaced(*form->Memo1), "");
}

} // namespace

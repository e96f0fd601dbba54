// SPDX-License-Identifier: MIT
// A second view of the log, the review: one log held once and shown by both views, each at its
// own width; the review holds still where the user scrolls while the log grows, and follows
// the end only while it shows the end. The live view shows the end after every block, as ever.
#include "logview/logdocument.h"
#include "logview/logfont.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/support/streamlog.h"
#include "tests/support/viewpositions.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

// Drives two LogViews over one document and checks that the log is held once while each view keeps
// its own layout and scroll position. Blocks go in through the live view; the review is then
// checked for following the end or holding its place. After most steps ViewPositions::misplaced
// must return an empty string for a view, which means nothing in it is out of place. A second
// fixture opens the review on a long log, where the layout is done in slices from the event loop,
// so those tests wait for layingOut() to turn false before they compare rows.
enum class Mode
{
    Text,
    Hex
};

// How the user leaves the review before the blocks come.
enum class Move
{
    None,
    PageUp,
    Wheel,
    Top,
    // Scrolled up, then to the end again with the key before the second run of blocks.
    UpThenEnd
};

struct FollowCase
{
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    Mode mode;
    Move move;
    // Whether the review follows the end with the first run of blocks and with the second.
    bool followsFirst;
    bool followsSecond;
};

// Lets GoogleTest print a case by its name instead of its raw bytes. It has to stay in the
// namespace of FollowCase to be found.
std::ostream &operator<<(std::ostream &out, const FollowCase &c)
{
    return out << c.name;
}

class Review : public testing::Test
{
protected:
    void SetUp() override
    {
        // A flash time of 0 stops the caret from blinking, so no blink changes a view in the
        // middle of a test. The setting holds for the whole application.
        QApplication::setCursorFlashTime(0);
        for (LogView *view : {&live, review.get()}) {
            view->setFont(logFont());
            view->show();
        }
        // Each at its own width: each has its own layout.
        live.resize(433, 322);
        review->resize(300, 250);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(review.get()));
    }

    // A block as the rendering shows it: in text mode appended and scrolled to the end, in hex
    // mode as lines.
    void block(Mode mode, int number)
    {
        // The batch lasts until the function returns, so the whole block, with its scrolling,
        // falls inside it. The checks in the tests run after it has ended.
        const LogView::Batch batch(live);
        const std::string text = "block " + std::to_string(number) + " of a long log\r\n";
        if (mode == Mode::Text) {
            ASSERT_TRUE(live.AppendText(QByteArray::fromStdString(text)));
            live.ScrollToEnd();
        } else {
            // In this mode a block adds two lines and leaves the number unused; in text mode it
            // adds one line that contains the number.
            live.AddLine("62 6C 6F 63 6B 20 31 32 33 34 35 36 37 38 39 30 ");
            live.AddLine("0D 0A ");
        }
    }

    // A view with nothing to scroll counts as being at its end, since value and maximum are then
    // both 0.
    static bool atEnd(const LogView &view)
    {
        return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    }
    // The scroll bar's value is the number of the top row, so it can be passed to rowAt().
    static int top(const LogView &view) { return view.verticalScrollBar()->value(); }

    LogView live;
    // Declared after the live view because it is built from that view's document; being destroyed
    // in reverse order, it also goes first.
    std::unique_ptr<LogView> review = std::make_unique<LogView>(live.document(), nullptr);
};

// Review is already a testing::Test, so only the parameter interface is added. TestWithParam would
// bring in a second Test base.
class ReviewFollows : public Review, public testing::WithParamInterface<FollowCase>
{
};

TEST_P(ReviewFollows, OnlyWhileItShowsTheEnd)
{
    const FollowCase c = GetParam();
    for (int i = 0; i < 200; ++i)
        block(c.mode, i);
    // Runs the event loop for a while, so that frames still waiting are drawn before the position
    // is read.
    QTest::qWait(150);
    ASSERT_TRUE(atEnd(*review)) << "a review that was at the end follows the log";
    // Leaves enough rows above for the moves below to scroll up; without them the review would
    // stay at the end and follow.
    ASSERT_GT(top(*review), 20);
    switch (c.move) {
    case Move::None:
        break;
    case Move::PageUp:
        QTest::keyClick(review.get(), Qt::Key_PageUp);
        break;
    case Move::Wheel: {
        // An angle of 120 is one notch of a common mouse wheel, and the positive sign scrolls up,
        // away from the end.
        QWheelEvent wheel(QPointF(50, 50), review->viewport()->mapToGlobal(QPointF(50, 50)),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(review->viewport(), &wheel);
        break;
    }
    case Move::Top:
    case Move::UpThenEnd:
        QTest::keyClick(review.get(), Qt::Key_Home, Qt::ControlModifier);
        break;
    }
    // Read after the move, so this is the place the review has to keep. Blocks are added only at
    // the end, so the rows above keep their numbers, and an unchanged value means an unchanged
    // place.
    const int held = top(*review);
    const LogLayout::Row heldRow = LogViewPrivate::of(*review).layout().rowAt(held);
    for (int i = 0; i < 50; ++i) {
        block(c.mode, 1000 + i);
        ASSERT_TRUE(atEnd(live)) << "the live view shows the end after every block";
        if (c.followsFirst)
            ASSERT_TRUE(atEnd(*review)) << "block " << i;
        else
            ASSERT_EQ(top(*review), held) << "block " << i;
        ASSERT_EQ(ViewPositions::misplaced(live), "");
        ASSERT_EQ(ViewPositions::misplaced(*review), "");
    }
    QTest::qWait(150);
    if (!c.followsFirst) {
        const LogLayout::Row row = LogViewPrivate::of(*review).layout().rowAt(top(*review));
        EXPECT_EQ(row.line, heldRow.line) << "the same line stays at the top";
        // The scroll bar alone would not show that the picture held still too; shownTop() is
        // compared once the wait has let the last frame be drawn.
        EXPECT_EQ(LogViewPrivate::of(*review).shownTop(), held) << "and on the screen";
    }
    if (c.move == Move::UpThenEnd)
        QTest::keyClick(review.get(), Qt::Key_End, Qt::ControlModifier);
    // Read after the End key, and used only by the cases that still hold their place in the second
    // run. BackAtEndText, for example, holds its row for the first 50 blocks and then must be at
    // the end after each of the next 50.
    const int before = top(*review);
    for (int i = 0; i < 50; ++i) {
        block(c.mode, 2000 + i);
        if (c.followsSecond)
            ASSERT_TRUE(atEnd(*review)) << "block " << i;
        else
            ASSERT_EQ(top(*review), before) << "block " << i;
    }
    QTest::qWait(150);
    EXPECT_EQ(ViewPositions::misplaced(live), "");
    EXPECT_EQ(ViewPositions::misplaced(*review), "");
    EXPECT_EQ(review->text(), live.text()) << "both show the one log";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewFollows,
    testing::Values(FollowCase{"AtEndText", Mode::Text, Move::None, true, true},
                    FollowCase{"AtEndHex", Mode::Hex, Move::None, true, true},
                    FollowCase{"PageUpText", Mode::Text, Move::PageUp, false, false},
                    FollowCase{"PageUpHex", Mode::Hex, Move::PageUp, false, false},
                    FollowCase{"WheelText", Mode::Text, Move::Wheel, false, false},
                    FollowCase{"TopHex", Mode::Hex, Move::Top, false, false},
                    FollowCase{"BackAtEndText", Mode::Text, Move::UpThenEnd, false, true},
                    FollowCase{"BackAtEndHex", Mode::Hex, Move::UpThenEnd, false, true}),
    [](const testing::TestParamInfo<FollowCase> &info) { return std::string(info.param.name); });

TEST_F(Review, ShowsTheLogOfTheLiveViewHeldOnce)
{
    live.AppendText("first\r\nsecond");
    live.AddLine("41 42 ");
    EXPECT_EQ(review->text(), live.text());
    // The addresses are compared: equal text could also come from two copies, but this must be one
    // and the same store.
    EXPECT_EQ(&LogViewPrivate::of(*review).store(), &LogViewPrivate::of(live).store());
    // A view made over an existing document holds its place; one made with its own document does
    // not.
    EXPECT_TRUE(review->holdsPlace());
    EXPECT_FALSE(live.holdsPlace());
    EXPECT_NE(LogViewPrivate::of(*review).layout().columns(),
              LogViewPrivate::of(live).layout().columns());
}

TEST_F(Review, OpenedOnAFullLogLaysItOutAtItsWidth)
{
    for (int i = 0; i < 500; ++i)
        block(i % 2 ? Mode::Text : Mode::Hex, i);
    // Made after all the blocks, so it sees none of them arrive and has to lay out the whole store
    // at its own width.
    LogView late(live.document(), nullptr);
    late.setFont(logFont());
    late.resize(250, 200);
    late.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
    const LogLayout &layout = LogViewPrivate::of(late).layout();
    LogLayout every(LogViewPrivate::of(live).store());
    every.setColumns(layout.columns());
    // Nothing here waits for slices: a log of 500 blocks has to be fully laid out by the time the
    // window is exposed.
    ASSERT_EQ(layout.rowCount(), every.rowCount());
    for (qsizetype row = 0; row < layout.rowCount(); row += 7)
        ASSERT_EQ(layout.rowAt(row).line, every.rowAt(row).line) << "row " << row;
    EXPECT_EQ(ViewPositions::misplaced(late), "");
}

TEST_F(Review, ClearEmptiesBothAndKeepsEveryPlaceInEach)
{
    for (int i = 0; i < 200; ++i)
        block(Mode::Text, i);
    // Takes the review off the end and then selects everything, so it has a scroll position and a
    // selection that Clear must not leave pointing into text that is gone.
    QTest::keyClick(review.get(), Qt::Key_PageUp);
    review->selectAll();
    live.setFocus();
    QTest::mouseClick(live.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // Called on the live view only; the review has to learn of it through the shared document.
    live.Clear();
    for (LogView *view : {&live, review.get()}) {
        EXPECT_TRUE(view->text().isEmpty());
        EXPECT_FALSE(view->hasSelection());
        EXPECT_EQ(ViewPositions::misplaced(*view), "");
    }
    QTest::qWait(150);
    // Blocks come after the clearing as well, since a place kept from the old log might show up
    // only when rows are added again.
    for (int i = 0; i < 100; ++i)
        block(Mode::Hex, i);
    EXPECT_EQ(ViewPositions::misplaced(live), "");
    EXPECT_EQ(ViewPositions::misplaced(*review), "");
    EXPECT_TRUE(atEnd(*review)) << "emptied, the review is at the end again and follows";
}

TEST_F(Review, ClosingItChangesNothingInTheLiveView)
{
    for (int i = 0; i < 100; ++i)
        block(Mode::Text, i);
    live.selectAll();
    const QByteArray text = live.text();
    const int at = top(live);
    // Destroys the review while the document lives on in the live view. The block added further
    // down shows that the log can still grow after that.
    review.reset();
    EXPECT_EQ(live.text(), text);
    EXPECT_EQ(top(live), at);
    EXPECT_TRUE(live.hasSelection());
    block(Mode::Text, 100);
    EXPECT_TRUE(atEnd(live));
    EXPECT_EQ(ViewPositions::misplaced(live), "");
}

TEST_F(Review, FindKeySendsNothingAndAsksForTheReview)
{
    int sent = 0;
    QList<bool> asked;
    for (LogView *view : {&live, review.get()}) {
        QObject::connect(view, &LogView::keyTyped, [&] { ++sent; });
        QObject::connect(view, &LogView::reviewRequested, [&](bool find) { asked << find; });
        // The keys go to each view in turn. Each must ask once, with find set to true, which makes
        // the two entries expected below, and neither may pass the key on as typed.
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(asked, (QList<bool>{true, true}));
    QTest::keyClick(&live, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(sent, 1) << "Ctrl+F is the device's";
}

// A review opened on a log of some 150 MB, far more than a slice lays out.
class ReviewOfALongLog : public testing::Test
{
protected:
    void SetUp() override
    {
        QApplication::setCursorFlashTime(0);
        live.setFont(logFont());
        live.resize(433, 322);
        // The log is filled before the review exists, so the review meets its full length at once
        // instead of growing with it.
        ASSERT_TRUE(StreamLog::fill(live, 150));
        review = std::make_unique<LogView>(live.document(), nullptr);
        review->setFont(logFont());
        review->resize(300, 250);
        review->show();
    }
    const LogViewPrivate &d() const { return LogViewPrivate::of(*review); }

    LogView live;
    std::unique_ptr<LogView> review;
};

TEST_F(ReviewOfALongLog, IsLaidOutInSlicesWhileBlocksComeAndThenShowsTheEnd)
{
    const LogViewPrivate &d = this->d();
    // Checked before the test lets the event loop run, so the first slices cannot have finished
    // the layout yet.
    EXPECT_TRUE(d.layingOut()) << "a log this long is laid out in slices";
    EXPECT_EQ(review->verticalScrollBar()->maximum(), 0) << "nothing to scroll to meanwhile";
    // Adds blocks while the event loop runs. The function tells it whether the layout is still at
    // work, so that whileBusy() can show that the two overlapped.
    StreamLog::Printer device(live, [&] { return d.layingOut(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.layingOut(); }, 60000));
    // Stopped before the comparison; otherwise the store could go on growing while the second
    // layout is made from it.
    device.stop();
    EXPECT_GT(device.whileBusy(), 0) << "blocks came while the review was laid out";
    // The rows are those of a layout made at once at the review's width.
    LogLayout whole(d.store(), LogViewPrivate::ReviewStride);
    // Without the argument for slices, setColumns() lays out the whole log before it returns, so
    // the row count can be used straight away.
    ASSERT_TRUE(whole.setColumns(d.layout().columns()));
    ASSERT_EQ(d.layout().rowCount(), whole.rowCount());
    // Takes the first row, one in the middle and the last two; comparing every row of a log this
    // long would take too long.
    for (const qsizetype row :
         {qsizetype(0), whole.rowCount() / 3, whole.rowCount() - 2, whole.rowCount() - 1}) {
        const LogLayout::Row got = d.layout().rowAt(row);
        const LogLayout::Row expected = whole.rowAt(row);
        EXPECT_EQ(got.line, expected.line) << "row " << row;
        EXPECT_EQ(got.begin, expected.begin) << "row " << row;
        EXPECT_EQ(got.end, expected.end) << "row " << row;
    }
    EXPECT_EQ(review->verticalScrollBar()->value(), review->verticalScrollBar()->maximum())
        << "it shows the end";
    EXPECT_GT(review->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(review->text(), live.text());
}

TEST_F(ReviewOfALongLog, ResizedWhileHeldIsLaidOutAgainInSlicesAndKeepsItsPlace)
{
    const LogViewPrivate &d = this->d();
    // The first layout has to be complete, because the row of a line this far down is asked for
    // next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.layingOut(); }, 60000));
    const qsizetype held = 1'000'000;
    review->verticalScrollBar()->setValue(int(d.layout().firstRow(held)));
    // Confirms that the scroll bar took the value; a log with too few rows would have cut it down
    // to the maximum.
    ASSERT_EQ(d.layout().rowAt(d.topRow()).line, held);
    const int columns = d.layout().columns();

    review->resize(500, 250);
    // Checked right after the resize, before any event is handled, so the new layout must already
    // have begun but not ended.
    EXPECT_TRUE(d.layingOut()) << "a long log is wrapped anew in slices";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.layingOut(); }, 60000));
    EXPECT_GT(d.layout().columns(), columns);
    const LogLayout::Row top = d.layout().rowAt(d.topRow());
    EXPECT_EQ(top.line, held) << "the same line at the top";
    // The held line was at the top with its first row, and must come back with that row rather
    // than a later one of the same line.
    EXPECT_EQ(top.begin, 0);
    EXPECT_EQ(d.layout().rowCount(), [&] {
        LogLayout whole(d.store(), LogViewPrivate::ReviewStride);
        // If the width cannot be set the result is -1, which no row count equals, so the check
        // fails instead of comparing with a layout that is not complete.
        return whole.setColumns(d.layout().columns()) ? whole.rowCount() : -1;
    }());
}

} // namespace

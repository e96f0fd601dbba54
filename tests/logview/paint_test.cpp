// SPDX-License-Identifier: MIT
// What the view draws: its colours, one cell per byte, and partial repaints that leave the
// screen as a full repaint would.
#include "logview/cp1251.h"
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/logview/shownview.h"
#include "tests/support/logforms.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QColor Background(255, 255, 213);
const QColor Maroon(128, 0, 0);

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class Painting : public ShownView
{
protected:
    // Waits for the frame that follows the log, and for the repaints it asks for.
    void showFrame()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !LogViewPrivate::of(view).framePending(); }));
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    // The viewport as a fresh, full paint draws it.
    QImage drawn() { return drawn(view.viewport()); }
    QImage drawn(QWidget *part)
    {
        showFrame();
        // Where the view keeps its own picture of the rows, a paint copies that out.
        LogViewPrivate::of(view).drawRowsAnew();
        return part->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The viewport as it is on the screen after the repaints so far.
    QImage onScreen() { return onScreen(view.viewport()); }
    QImage onScreen(const QWidget *part)
    {
        showFrame();
        const QPoint origin = part->mapTo(&view, QPoint(0, 0));
        QImage shown =
            view.screen()
                ->grabWindow(view.winId(), origin.x(), origin.y(), part->width(), part->height())
                .toImage();
        // A Wayland client cannot read the screen: what it shows is the buffer its backing
        // store gave the compositor last, as that store has no scrolling of its own.
        if (shown.isNull()) {
            const auto *buffer = dynamic_cast<const QImage *>(view.backingStore()->paintDevice());
            if (buffer == nullptr)
                ADD_FAILURE() << "neither the screen nor the window's buffer can be read";
            else
                shown = buffer->copy(QRect(origin, part->size()));
        }
        return shown.convertToFormat(QImage::Format_RGB32);
    }
    QRect cellAt(int column, int row) const { return cellRect(view, column, row); }
    static int countPixels(const QImage &image, const QRect &area, const QColor &colour)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y) == colour;
        return count;
    }
};

TEST_F(Painting, MaroonTextOnPaleYellowInASunkenFrame)
{
    view.AppendText("MMMM");
    const QImage image = drawn();
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), Background);
    EXPECT_GT(countPixels(image, cellAt(0, 0).united(cellAt(3, 0)), Maroon), 10);
    EXPECT_EQ(countPixels(image, cellAt(0, 2).united(cellAt(3, 2)), Maroon), 0);
    EXPECT_EQ(view.frameShadow(), QFrame::Sunken);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
}

TEST_F(Painting, EveryByteTakesOneCell)
{
    // The letter after a control code, DEL or 0x98 sits where it sits after a plain letter.
    for (const char *stand : {"\x01", "\t", "\x7f", "\x98", "\xcf"}) {
        view.Clear();
        view.AppendText(QByteArray("AxB\r\nA") + stand + "B");
        const QImage image = drawn();
        EXPECT_EQ(image.copy(cellAt(2, 0)), image.copy(cellAt(2, 1))) << int(stand[0]);
    }
}

// Each character looks as Qt draws it alone in its cell, also when the font lacks it and
// Qt falls back on another font (the dingbats font has no Cyrillic).
TEST_F(Painting, CellsLookAsQtDrawsTheirCharacters)
{
    struct Case
    {
        const char *family;
        QByteArray bytes;
    };
    for (const Case &c : {Case{"Courier New", "Mg0~_\xc6\xff\xb9\x89\x88\xab|"},
                          Case{"D050000L", "A\xc6\xb9\xe9"}}) {
        QFont font = logFont();
        font.setFamily(c.family);
        view.setFont(font);
        view.Clear();
        view.AppendText(c.bytes);
        const QImage image = drawn();
        QImage expected(image.size(), QImage::Format_RGB32);
        expected.fill(Background);
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(Maroon);
        const int ascent = QFontMetrics(font).ascent();
        const qreal cell = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
        for (int i = 0; i < c.bytes.size(); ++i)
            painter.drawText(QPointF(2 + i * cell, 2 + ascent),
                             QString(Cp1251::displayChar(static_cast<unsigned char>(c.bytes[i]))));
        painter.end();
        for (int i = 0; i < c.bytes.size(); ++i) {
            const QRect area = cellAt(i, 0);
            EXPECT_EQ(image.copy(area), expected.copy(area)) << c.family << " byte " << i;
            EXPECT_LT(countPixels(image, area, Background), area.width() * area.height())
                << c.family << " byte " << i;
        }
    }
}

TEST_F(Painting, ControlCodesStandOutFromText)
{
    view.AppendText("x\x01");
    const QImage image = drawn();
    // Reverse video: the cell is mostly filled, unlike a letter's.
    EXPECT_GT(countPixels(image, cellAt(1, 0), Background), 0);
    EXPECT_LT(countPixels(image, cellAt(1, 0), Background),
              cellAt(1, 0).width() * cellAt(1, 0).height() / 4);
    EXPECT_GT(countPixels(image, cellAt(0, 0), Background),
              cellAt(0, 0).width() * cellAt(0, 0).height() / 2);
}

TEST_F(Painting, WithoutWrapALongLineIsCutAtTheEdge)
{
    view.setWordWrap(false);
    view.AppendText(QByteArray(1 << 20, 'M') + "\r\nx");
    EXPECT_EQ(LogViewPrivate::of(view).layout().rowCount(), 2);
    const QImage image = drawn();
    const int last = LogViewPrivate::of(view).layout().columns() - 1;
    EXPECT_GT(countPixels(image, cellAt(last, 0), Maroon), 0);
    EXPECT_GT(countPixels(image, cellAt(0, 1), Maroon), 0);
    // Past the x (whose next cell holds the caret) the row is empty: the long line did not
    // wrap into it.
    EXPECT_EQ(countPixels(image, cellAt(2, 1), Maroon), 0);
}

TEST_F(Painting, PartialRepaintsMatchAFullRepaint)
{
    const QByteArray block = QByteArray("status value=0x1F ").repeated(15).first(253) + "\r\n";
    for (int i = 0; i < 120; ++i) {
        view.AppendText(block.first(17 + i * 7 % 230));
        view.ScrollToEnd();
        if (i % 9 == 0)
            view.AddLine(QByteArray::fromStdString(LogForms::separatorLine("2:08:23", false)));
        QApplication::processEvents();
    }
    ASSERT_EQ(onScreen(), drawn());

    // Scrolled up to read: appends change nothing on screen but the scroll bar.
    view.verticalScrollBar()->setValue(5);
    QApplication::processEvents();
    const QImage reading = onScreen();
    view.AppendText(block);
    EXPECT_EQ(onScreen(), reading);
    EXPECT_EQ(onScreen(), drawn());

    view.selectAll();
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    view.ScrollToEnd();
    view.AppendText(block);
    EXPECT_EQ(onScreen(), drawn());
}

// Each frame moves what is drawn by a few rows and draws only the rows that came into view or
// changed: the line still growing at the end, the row cut at the bottom edge.
TEST_F(Painting, FramesThatScrollByAFewRowsMatchAFullRepaint)
{
    for (int i = 0; i < 40; ++i)
        view.AddLine("before " + QByteArray::number(i));
    showFrame();
    // The row at the bottom edge cut in half.
    const int rowHeight = QFontMetrics(view.font()).height();
    const int text = view.viewport()->height() - 2;
    view.resize(view.width(), view.height() - text % rowHeight + rowHeight / 2);
    for (int i = 0; i < 24; ++i) {
        view.AppendText(QByteArray("tail ").repeated(i % 3 + 1));
        if (i % 4 != 3)
            view.AppendText("line " + QByteArray::number(i).repeated(i % 5 * 9 + 1) + "\r\n");
        view.ScrollToEnd();
        // Frames in between build on each other.
        showFrame();
        if (i % 3 == 2) {
            ASSERT_EQ(onScreen(), drawn()) << "after block " << i;
        }
    }
    // The user scrolls back a row at a time, then down again; each second row moves what the
    // first drew.
    QScrollBar *bar = view.verticalScrollBar();
    for (const auto step :
         {QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderSingleStepAdd}) {
        for (int row = 0; row < 2; ++row) {
            bar->triggerAction(step);
            showFrame();
        }
        ASSERT_EQ(onScreen(), drawn()) << "at row " << bar->value();
    }
}

TEST_F(Painting, AStreamIsDrawnAFrameAtATimeAndEndsFullyShown)
{
    const PaintCounter counter(view.viewport());
    const QByteArray line = "[  12.345] stream: seq=1234 adc=2345 vbat=3.30V temp=24.5C\r\n";
    QElapsedTimer elapsed;
    elapsed.start();
    // Ten times as fast as the device is polled.
    while (elapsed.elapsed() < 1000) {
        view.AppendText(line.repeated(4));
        view.ScrollToEnd();
        QTest::qWait(5);
    }
    EXPECT_GE(counter.paints, 2);
    EXPECT_LE(counter.paints, elapsed.elapsed() / FramePacer::Interval.count() + 2);
    EXPECT_EQ(onScreen(), drawn());
}

TEST_F(Painting, ABlockAfterAPauseAndTheUsersScrollingShowAtOnce)
{
    for (int i = 0; i < 100; ++i)
        view.AddLine("line " + QByteArray::number(i));
    showFrame();
    QTest::qWait(FramePacer::Interval.count() + 20);
    view.AppendText("after a pause\r\n");
    view.ScrollToEnd();
    QApplication::processEvents();
    EXPECT_FALSE(LogViewPrivate::of(view).framePending());
    EXPECT_EQ(onScreen(), drawn());

    view.AppendText("right after\r\n");
    view.ScrollToEnd();
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_FALSE(LogViewPrivate::of(view).framePending());
    EXPECT_EQ(onScreen(), drawn());
}

// While blocks stream, the frame comes with the first block a frame interval after the last
// frame, not later with the timer. The GUI thread sleeps through the interval, as when it is
// busy, so that no timer draws a frame meanwhile however slow the machine.
TEST_F(Painting, AStreamingBlockAnIntervalAfterTheLastFrameShowsAtOnce)
{
    view.AppendText("first\r\n");
    view.ScrollToEnd();
    showFrame();
    const PaintCounter counter(view.viewport());
    view.AppendText("soon after\r\n");
    view.ScrollToEnd();
    // No frame of its own for the block in between: it waits for the next block.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_TRUE(LogViewPrivate::of(view).framePending());
    EXPECT_EQ(counter.paints, 0);
    std::this_thread::sleep_for(FramePacer::Interval + std::chrono::milliseconds(10));
    view.AppendText("an interval after the frame\r\n");
    view.ScrollToEnd();
    QApplication::processEvents();
    EXPECT_FALSE(LogViewPrivate::of(view).framePending());
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(counter.paints, 1) << "one frame for both blocks";
    EXPECT_EQ(onScreen(), drawn());
}

TEST_F(Painting, ScrollBarRepaintsOnlyWhenItsDrawingChanges)
{
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < 3000; ++i)
        view.AddLine("line");
    EXPECT_EQ(onScreen(bar), drawn(bar));

    // The slider is as short as it gets and stays at the bottom.
    const PaintCounter counter(bar);
    view.AddLine("one more");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    // One row up: the slider stays where it was drawn, off the end.
    bar->setValue(bar->maximum() - 1);
    EXPECT_EQ(onScreen(bar), drawn(bar));

    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(onScreen(bar), drawn(bar));

    view.Clear();
    EXPECT_EQ(onScreen(bar), drawn(bar));
    view.AppendText("a few\r\nlines\r\n");
    EXPECT_EQ(onScreen(bar), drawn(bar));
}

} // namespace

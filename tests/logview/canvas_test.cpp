// SPDX-License-Identifier: MIT
// The picture of the rows the view keeps where the backing store cannot scroll: after any run
// of scrolls and changes, what it copies out is what drawing every row anew gives.
#include "logview/logcanvas.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace {

constexpr int Top = 2;
constexpr int RowHeight = 10;
// Five whole rows and half of a sixth, cut at the bottom edge.
constexpr int Width = 40;
constexpr int Height = Top + 5 * RowHeight + RowHeight / 2;

// Each row in view shows one value: a colour over its upper part and a line of another at its
// lower edge, which only a row drawn whole has.
class Rows
{
public:
    Rows() : m_values(6) { changeFrom(0); }

    void draw(QPainter &painter, int first, int end) const
    {
        for (int row = first; row < end; ++row) {
            const int y = Top + row * RowHeight;
            painter.fillRect(0, y, Width, RowHeight - 2,
                             QColor::fromRgb(m_values[row] * 2654435761u));
            painter.fillRect(0, y + RowHeight - 2, Width, 2, QColor::fromRgb(~m_values[row]));
        }
    }
    void changeFrom(int row)
    {
        for (; row < int(m_values.size()); ++row)
            m_values[row] = ++m_next;
    }
    void scroll(int rows)
    {
        std::vector<unsigned> moved(m_values.size());
        for (int row = 0; row < int(moved.size()); ++row) {
            const int from = row + rows;
            moved[row] = from >= 0 && from < int(moved.size()) ? m_values[from] : ++m_next;
        }
        m_values = moved;
    }

private:
    std::vector<unsigned> m_values;
    unsigned m_next = 0;
};

struct Scroll
{
    int rows;
};
struct ChangeFrom
{
    int row;
};
struct ChangeAll
{
};
// A paint of only part of the view, as the caret's blink asks for.
struct PaintPart
{
    QRect area;
};
using Step = std::variant<Scroll, ChangeFrom, ChangeAll, PaintPart>;

struct CanvasCase
{
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const CanvasCase &c, std::ostream *out)
{
    *out << c.name;
}

class Canvas : public testing::TestWithParam<CanvasCase>
{
protected:
    Canvas() { widget.resize(Width, Height); }

    QImage paint(const QRect &area)
    {
        QPainter painter(&screen);
        canvas.paint(painter, widget, colours, area,
                     [&](QPainter &p, int first, int end) { rows.draw(p, first, end); });
        return screen;
    }
    QImage drawnAnew() const
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(colours.color(QPalette::Base));
        QPainter painter(&image);
        rows.draw(painter, 0, 6);
        return image;
    }

    QWidget widget;
    QPalette colours{QColor(255, 255, 213)};
    LogCanvas canvas{Top, RowHeight};
    Rows rows;
    QImage screen{Width, Height, QImage::Format_RGB32};
};

TEST_P(Canvas, CopiesOutWhatDrawingEveryRowGives)
{
    const QRect all(0, 0, Width, Height);
    // The first paints draw straight onto the widget, also after a change in part; the first
    // scroll starts the picture.
    ASSERT_EQ(paint(all), drawnAnew());
    rows.changeFrom(4);
    canvas.invalidateFrom(4);
    ASSERT_EQ(paint(all), drawnAnew());
    int index = 0;
    for (const Step &step : GetParam().steps) {
        QRect area = all;
        if (const auto *scroll = std::get_if<Scroll>(&step)) {
            rows.scroll(scroll->rows);
            canvas.scroll(scroll->rows);
        } else if (const auto *change = std::get_if<ChangeFrom>(&step)) {
            rows.changeFrom(change->row);
            canvas.invalidateFrom(change->row);
        } else if (std::holds_alternative<ChangeAll>(step)) {
            rows.changeFrom(0);
            canvas.invalidate();
        } else {
            area = std::get<PaintPart>(step).area;
        }
        paint(area);
        ASSERT_EQ(paint(all), drawnAnew()) << "after step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Canvas,
    testing::Values(CanvasCase{"UpARowAtATime", {Scroll{1}, Scroll{1}, Scroll{1}}},
                    CanvasCase{"DownARowAtATime", {Scroll{-1}, Scroll{-1}}},
                    CanvasCase{"UpAndDownByMore", {Scroll{3}, Scroll{-2}, Scroll{5}, Scroll{-4}}},
                    CanvasCase{"FurtherThanTheRowsInView", {Scroll{7}, Scroll{2}, Scroll{-9}}},
                    CanvasCase{"FollowingAGrowingEnd",
                               {ChangeFrom{4}, Scroll{2}, ChangeFrom{3}, Scroll{1}, ChangeFrom{5}}},
                    CanvasCase{"EverythingChangedThenScrolled",
                               {ChangeAll{}, Scroll{1}, Scroll{2}}},
                    CanvasCase{"PartsPaintedInBetween",
                               {Scroll{1}, PaintPart{QRect(5, Top, 1, RowHeight)}, Scroll{1},
                                PaintPart{QRect(0, 0, Width, 1)}, ChangeFrom{5}}}),
    [](const testing::TestParamInfo<CanvasCase> &info) { return std::string(info.param.name); });

// Keeps the areas it is asked to paint; opaque, as the view's viewport is, so that Qt may move
// its pixels when it scrolls.
class PaintedAreas : public QWidget
{
public:
    explicit PaintedAreas(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QRegion painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted += event->region();
        QPainter(this).fillRect(event->rect(), Qt::white);
    }
};

// The X server's and the offscreen platform's backing stores move pixels; Qt's Wayland one
// (6.4 to 6.8 at least) does not. Whichever it is, a scroll repaints what the probe says it
// does: only the rows that came into view where the store moves the rest, else everything.
TEST(CanvasChoice, AScrollRepaintsWhatTheBackingStoreSaysItMoves)
{
    constexpr int Shift = 7;
    QWidget window;
    window.resize(60, 60);
    auto *part = new PaintedAreas(&window);
    part->setGeometry(5, 5, 50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    const bool scrolls = LogCanvas::backingStoreScrolls(*part);

    part->painted = QRegion();
    part->scroll(0, -Shift);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !part->painted.isEmpty(); }));
    // Whatever else the scroll asks to paint comes with the same update.
    QTest::qWait(20);
    const QRegion cameIntoView(0, part->height() - Shift, part->width(), Shift);
    EXPECT_EQ(part->painted, scrolls ? cameIntoView : QRegion(part->rect()))
        << (scrolls ? "the probe found the backing store scrolling"
                    : "the probe found the backing store not scrolling");
}

} // namespace

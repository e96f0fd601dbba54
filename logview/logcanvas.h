// SPDX-License-Identifier: MIT
// The log's rows as the view last drew them, kept by the view where the window's backing store
// cannot move what it holds: there QWidget::scroll repaints the whole area, and drawing every
// row in view again at every frame of a streaming log costs many times what its new rows do
// (Wayland's shared-memory buffers, for one). The view moves this picture itself and draws into
// it only the rows that came into view or changed; a paint copies it out.
#pragma once

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QtGlobal>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

class LogCanvas
{
public:
    // Draws the rows [first, end) of the view, counted from its top row, each at its place in
    // the canvas, over the background already filled in.
    using DrawRows = std::function<void(QPainter &painter, int first, int end)>;

    // Whether the backing store of widget's window moves what it holds when widget scrolls;
    // the answer holds once the window has been painted. Asked with an empty area, which
    // moves nothing where moving works.
    static bool backingStoreScrolls(QWidget &widget);

    // Rows begin top pixels below the picture's top and are rowHeight high.
    LogCanvas(int top, int rowHeight) : m_top(top), m_rowHeight(rowHeight) {}

    void setRowHeight(int rowHeight);
    // Every row is to be drawn again: paints draw straight onto the widget, as there is
    // nothing to keep, until the view next scrolls; the picture is then drawn anew.
    void invalidate();
    // The rows from row on are to be drawn again.
    void invalidateFrom(int row);
    // Moves the picture up by rows (down when negative), as the view scrolls by them; the
    // rows that come into view are to be drawn. Where nothing can be kept, as invalidate().
    void scroll(int rows);
    // Copies area of the picture onto widget, which painter paints, drawing first what it
    // needs with drawRows over colours' base. The picture takes the widget's size; it is drawn
    // anew whenever that or the colours change.
    void paint(QPainter &painter, const QWidget &widget, const QPalette &colours, const QRect &area,
               const DrawRows &drawRows);

private:
    void fit(const QWidget &widget, const QPalette &colours);
    void bringUpToDate(const QColor &background, int first, int end, const DrawRows &drawRows);

    const int m_top;
    int m_rowHeight;
    QImage m_image;
    // The palette and the colour group the picture was drawn with.
    qint64 m_paletteKey = 0;
    QPalette::ColorGroup m_group = QPalette::Active;
    // Whether each row in view holds what it shows now.
    std::vector<bool> m_drawn;
    bool m_direct = true;
};

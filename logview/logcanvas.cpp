// SPDX-License-Identifier: MIT
#include "logview/logcanvas.h"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

bool LogCanvas::backingStoreScrolls(QWidget &widget)
{
    QBackingStore *store = widget.backingStore();
    return store && store->scroll(QRegion(), 0, 0);
}

void LogCanvas::setRowHeight(int rowHeight)
{
    if (rowHeight == m_rowHeight)
        return;
    m_rowHeight = rowHeight;
    m_image = QImage();
}

void LogCanvas::invalidate()
{
    invalidateFrom(0);
    m_direct = true;
}

void LogCanvas::invalidateFrom(int row)
{
    std::fill(m_drawn.begin() + std::clamp<qsizetype>(row, 0, qsizetype(m_drawn.size())),
              m_drawn.end(), false);
}

void LogCanvas::scroll(int rows)
{
    if (rows == 0)
        return;
    const int count = int(m_drawn.size());
    const qreal ratio = m_image.devicePixelRatio();
    const qreal rowPixels = m_rowHeight * ratio;
    const qreal topPixels = m_top * ratio;
    // Nothing can be kept of more rows than the picture holds, nor of rows that do not begin at
    // whole pixels, which cannot be moved as pixels.
    if (!m_image.isNull() && (qAbs(rows) >= count || rowPixels != std::floor(rowPixels) ||
                              topPixels != std::floor(topPixels))) {
        invalidate();
        return;
    }
    // The picture is drawn anew at the first scroll and at the first after painting straight
    // onto the widget, when none of its rows holds what it shows; from then on it is moved.
    if (std::exchange(m_direct, false) || m_image.isNull())
        return;
    const qsizetype rowBytes = qsizetype(rowPixels) * m_image.bytesPerLine();
    uchar *const first = m_image.bits() + qsizetype(topPixels) * m_image.bytesPerLine();
    const qsizetype below = m_image.sizeInBytes() - (first - m_image.constBits());
    const qsizetype shift = qAbs(rows) * rowBytes;
    if (rows > 0) {
        std::memmove(first, first + shift, below - shift);
        std::move(m_drawn.begin() + rows, m_drawn.end(), m_drawn.begin());
        std::fill(m_drawn.end() - rows, m_drawn.end(), false);
        // The last row may be cut at the bottom edge: moved up, its cut part would show.
        m_drawn[count - 1 - rows] = false;
    } else {
        std::memmove(first + shift, first, below - shift);
        std::move_backward(m_drawn.begin(), m_drawn.end() + rows, m_drawn.end());
        std::fill(m_drawn.begin(), m_drawn.begin() - rows, false);
    }
}

void LogCanvas::paint(QPainter &painter, const QWidget &widget, const QPalette &colours,
                      const QRect &area, const DrawRows &drawRows)
{
    const int first = qMax(0, area.top() - m_top) / m_rowHeight;
    const int end = area.bottom() < m_top ? 0 : (area.bottom() - m_top) / m_rowHeight + 1;
    if (m_direct) {
        painter.fillRect(area, colours.color(QPalette::Base));
        drawRows(painter, first, end);
        return;
    }
    fit(widget, colours);
    bringUpToDate(colours.color(QPalette::Base), first, qMin(int(m_drawn.size()), end), drawRows);
    const qreal ratio = m_image.devicePixelRatio();
    painter.drawImage(
        QRectF(area), m_image,
        QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
}

void LogCanvas::fit(const QWidget &widget, const QPalette &colours)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels(qCeil(widget.width() * ratio), qCeil(widget.height() * ratio));
    const QPalette::ColorGroup group = colours.currentColorGroup();
    if (m_image.size() == pixels && m_image.devicePixelRatio() == ratio &&
        colours.cacheKey() == m_paletteKey && group == m_group)
        return;
    if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio) {
        // Opaque, in the form the backing stores hold: copied out without a conversion.
        m_image = QImage(pixels, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(ratio);
    }
    m_paletteKey = colours.cacheKey();
    m_group = group;
    // The margin above the first row and the rest below the last are never drawn over.
    m_image.fill(colours.color(QPalette::Base));
    const int rows = qMax(0, widget.height() - m_top + m_rowHeight - 1) / m_rowHeight;
    m_drawn.assign(rows, false);
}

void LogCanvas::bringUpToDate(const QColor &background, int first, int end,
                              const DrawRows &drawRows)
{
    QPainter painter;
    for (int row = first; row < end;) {
        if (m_drawn[row]) {
            ++row;
            continue;
        }
        int last = row + 1;
        while (last < end && !m_drawn[last])
            ++last;
        if (!painter.isActive())
            painter.begin(&m_image);
        painter.fillRect(QRectF(0, m_top + row * m_rowHeight,
                                m_image.deviceIndependentSize().width(),
                                (last - row) * m_rowHeight),
                         background);
        drawRows(painter, row, last);
        std::fill(m_drawn.begin() + row, m_drawn.begin() + last, true);
        row = last;
    }
}

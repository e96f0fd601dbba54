// SPDX-License-Identifier: MIT
#include "logview/logpainter.h"

#include "logview/cp1251.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace {

// Averages each channel, halves rounded down: black and white give 127, 127, 127. Alpha is not
// carried over, so the result is opaque.
QColor mix(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

CellMetrics CellMetrics::of(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The width stays fractional, since a rounding error would grow with the column: at 6.6 pixels
    // column 100 starts at 660, at a rounded 7 it would start at 700.
    return {qMax<qreal>(1, QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'))),
            qMax(1, metrics.height()), metrics.ascent()};
}

void LogPainter::setFont(const QFont &font)
{
    m_font = font;
    m_metrics = CellMetrics::of(font);
    // The first font of the family, the one plain text starts with; what it lacks is drawn
    // with Qt's fallback fonts, cell by cell.
    m_raw = QRawFont::fromFont(font);
    std::array<QChar, 256> chars;
    for (int byte = 0; byte < 256; ++byte)
        chars[byte] = Cp1251::displayChar(byte);
    std::array<quint32, 256> glyphs{};
    int count = int(glyphs.size());
    // When the lookup fails, every glyph becomes 0, so all bytes but control codes are drawn
    // through drawSingle() as text.
    if (!m_raw.isValid() ||
        !m_raw.glyphIndexesForChars(chars.data(), int(chars.size()), glyphs.data(), &count))
        glyphs.fill(0);
    for (int byte = 0; byte < 256; ++byte) {
        Cell &cell = m_cells[byte];
        cell.glyph = glyphs[byte];
        if (Cp1251::isControl(byte))
            cell.kind = Kind::Control;
        else if (cell.glyph == 0)
            cell.kind = Kind::Missing;
        else
            cell.kind = m_raw.boundingRect(cell.glyph).isEmpty() ? Kind::Blank : Kind::Glyph;
    }
}

// The reference holds only until the next call, which may grow m_runs and move its elements. Runs
// stay in the list after finish(), one for each colour used so far.
LogPainter::Run &LogPainter::runOf(const QColor &text)
{
    for (Run &run : m_runs) {
        if (run.text == text)
            return run;
    }
    m_runs.push_back({text, {}, {}});
    return m_runs.back();
}

void LogPainter::add(QPointF topLeft, QByteArrayView bytes, const QColor &text, const QColor &back)
{
    // The places of the glyphs are given, so blanks and the cells drawn apart are simply
    // left out of the run.
    Run *run = nullptr;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const Cell &cell = m_cells[byte];
        const QPointF place(topLeft.x() + qreal(i) * m_metrics.width, topLeft.y());
        if (cell.kind == Kind::Glyph) {
            // Looked up at the first visible glyph, so a row of blanks adds no run.
            if (!run)
                run = &runOf(text);
            run->glyphs.push_back(cell.glyph);
            run->positions.emplace_back(place.x(), place.y() + m_metrics.ascent);
        } else if (cell.kind != Kind::Blank) {
            m_singles.push_back({place, byte, text, back});
        }
    }
}

// The font must be the one add() saw, as the collected glyph indexes mean nothing in another. The
// painter's pen and font are left changed.
void LogPainter::finish(QPainter &painter)
{
    for (Run &run : m_runs) {
        if (run.glyphs.empty())
            continue;
        QGlyphRun glyphs;
        glyphs.setRawFont(m_raw);
        // setRawData() does not copy: both vectors must stay untouched until the run is drawn.
        glyphs.setRawData(run.glyphs.data(), run.positions.data(), int(run.glyphs.size()));
        painter.setPen(run.text);
        painter.drawGlyphRun(QPointF(), glyphs);
        run.glyphs.clear();
        run.positions.clear();
    }
    for (const Single &single : m_singles)
        drawSingle(painter, single);
    m_singles.clear();
}

void LogPainter::drawSingle(QPainter &painter, const Single &single) const
{
    painter.setFont(m_font);
    const QString character(Cp1251::displayChar(single.byte));
    if (m_cells[single.byte].kind == Kind::Missing) {
        painter.setPen(single.text);
        // Drawn from the baseline, as the glyph runs are, so a fallback character lines up with
        // its neighbours.
        painter.drawText(single.topLeft + QPointF(0, m_metrics.ascent), character);
        return;
    }
    // Reverse video in a lighter colour sets the stand-in apart from a real character.
    const QRectF cell(single.topLeft, QSizeF(m_metrics.width, m_metrics.height));
    // Black text on white gives a grey cell with a white character.
    painter.fillRect(cell, mix(single.text, single.back));
    painter.setPen(single.back);
    painter.drawText(cell, Qt::AlignCenter, character);
}

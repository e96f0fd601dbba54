// SPDX-License-Identifier: MIT
#include "logview/logpainter.h"

#include "logview/cp1251.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace {

QColor mix(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

void LogPainter::setFont(const QFont &font, qreal cellWidth, int height, int ascent)
{
    m_font = font;
    m_cellWidth = cellWidth;
    m_height = height;
    m_ascent = ascent;
    // The first font of the family, the one plain text starts with; what it lacks is drawn
    // with Qt's fallback fonts, cell by cell.
    m_raw = QRawFont::fromFont(font);
    std::array<QChar, 256> chars;
    for (int byte = 0; byte < 256; ++byte)
        chars[byte] = Cp1251::displayChar(byte);
    std::array<quint32, 256> glyphs{};
    int count = int(glyphs.size());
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

void LogPainter::draw(QPainter &painter, QPointF topLeft, QByteArrayView bytes, const QColor &text,
                      const QColor &back) const
{
    if (bytes.isEmpty())
        return;
    // One run for all glyphs: their places are given, so blanks and the cells drawn apart
    // are simply left out.
    m_glyphs.clear();
    m_positions.clear();
    bool singles = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const Cell &cell = m_cells[static_cast<unsigned char>(bytes[i])];
        if (cell.kind == Kind::Glyph) {
            m_glyphs.push_back(cell.glyph);
            m_positions.emplace_back(topLeft.x() + qreal(i) * m_cellWidth, topLeft.y() + m_ascent);
        }
        singles |= cell.kind == Kind::Control || cell.kind == Kind::Missing;
    }
    if (!m_glyphs.empty()) {
        QGlyphRun run;
        run.setRawFont(m_raw);
        run.setRawData(m_glyphs.data(), m_positions.data(), int(m_glyphs.size()));
        painter.setPen(text);
        painter.drawGlyphRun(QPointF(), run);
    }
    if (!singles)
        return;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const Kind kind = m_cells[byte].kind;
        if (kind == Kind::Control || kind == Kind::Missing)
            drawSingle(painter, topLeft + QPointF(qreal(i) * m_cellWidth, 0), byte, text, back);
    }
}

void LogPainter::drawSingle(QPainter &painter, QPointF topLeft, unsigned char byte,
                            const QColor &text, const QColor &back) const
{
    painter.setFont(m_font);
    const QString character(Cp1251::displayChar(byte));
    if (m_cells[byte].kind == Kind::Missing) {
        painter.setPen(text);
        painter.drawText(topLeft + QPointF(0, m_ascent), character);
        return;
    }
    // Reverse video in a lighter colour sets the stand-in apart from a real character.
    const QRectF cell(topLeft, QSizeF(m_cellWidth, m_height));
    painter.fillRect(cell, mix(text, back));
    painter.setPen(back);
    painter.drawText(cell, Qt::AlignCenter, character);
}

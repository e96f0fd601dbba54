// SPDX-License-Identifier: MIT
#include "terminal/logpainter.h"

#include "terminal/cp1251.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace {

QColor Mix(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

void LogPainter::SetFont(const QFont &font, qreal cellWidth, int height, int ascent)
{
    Font = font;
    CellWidth = cellWidth;
    Height = height;
    Ascent = ascent;
    // The first font of the family, the one plain text starts with; what it lacks is drawn
    // with Qt's fallback fonts, cell by cell.
    Raw = QRawFont::fromFont(font);
    std::array<QChar, 256> chars;
    for (int byte = 0; byte < 256; ++byte)
        chars[byte] = Cp1251::DisplayChar(byte);
    std::array<quint32, 256> glyphs{};
    int count = int(glyphs.size());
    if (!Raw.isValid() ||
        !Raw.glyphIndexesForChars(chars.data(), int(chars.size()), glyphs.data(), &count))
        glyphs.fill(0);
    for (int byte = 0; byte < 256; ++byte) {
        Cell &cell = Cells[byte];
        cell.glyph = glyphs[byte];
        if (Cp1251::IsControl(byte))
            cell.kind = Kind::Control;
        else if (cell.glyph == 0)
            cell.kind = Kind::Missing;
        else
            cell.kind = Raw.boundingRect(cell.glyph).isEmpty() ? Kind::Blank : Kind::Glyph;
    }
}

void LogPainter::Draw(QPainter &painter, QPointF topLeft, QByteArrayView bytes, const QColor &text,
                      const QColor &back) const
{
    if (bytes.isEmpty())
        return;
    // One run for all glyphs: their places are given, so blanks and the cells drawn apart
    // are simply left out.
    Glyphs.clear();
    Positions.clear();
    bool singles = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const Cell &cell = Cells[static_cast<unsigned char>(bytes[i])];
        if (cell.kind == Kind::Glyph) {
            Glyphs.push_back(cell.glyph);
            Positions.emplace_back(topLeft.x() + qreal(i) * CellWidth, topLeft.y() + Ascent);
        }
        singles |= cell.kind == Kind::Control || cell.kind == Kind::Missing;
    }
    if (!Glyphs.empty()) {
        QGlyphRun run;
        run.setRawFont(Raw);
        run.setRawData(Glyphs.data(), Positions.data(), int(Glyphs.size()));
        painter.setPen(text);
        painter.drawGlyphRun(QPointF(), run);
    }
    if (!singles)
        return;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const Kind kind = Cells[byte].kind;
        if (kind == Kind::Control || kind == Kind::Missing)
            DrawSingle(painter, topLeft + QPointF(qreal(i) * CellWidth, 0), byte, text, back);
    }
}

void LogPainter::DrawSingle(QPainter &painter, QPointF topLeft, unsigned char byte,
                            const QColor &text, const QColor &back) const
{
    painter.setFont(Font);
    const QString character(Cp1251::DisplayChar(byte));
    if (Cells[byte].kind == Kind::Missing) {
        painter.setPen(text);
        painter.drawText(topLeft + QPointF(0, Ascent), character);
        return;
    }
    // Reverse video in a lighter colour sets the stand-in apart from a real character.
    const QRectF cell(topLeft, QSizeF(CellWidth, Height));
    painter.fillRect(cell, Mix(text, back));
    painter.setPen(back);
    painter.drawText(cell, Qt::AlignCenter, character);
}

// SPDX-License-Identifier: MIT
// Draws the log's cells. The font is monospaced and every byte takes one cell, so a row
// needs no shaping: each byte's glyph is looked up once per font, and its place is its
// column times the cell width.
#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QtGlobal>
#include <array>
#include <vector>

class QPainter;

class LogPainter
{
public:
    // Looks the glyphs up in font, whose cells are cellWidth wide and height high with the
    // baseline ascent below their top.
    void setFont(const QFont &font, qreal cellWidth, int height, int ascent);

    // Draws bytes in the cells from topLeft on in colour text over back, which is already
    // filled in: control codes as their stand-in in reverse video.
    void draw(QPainter &painter, QPointF topLeft, QByteArrayView bytes, const QColor &text,
              const QColor &back) const;

private:
    enum class Kind : unsigned char
    {
        Glyph,
        Blank,
        Control,
        Missing
    };
    struct Cell
    {
        quint32 glyph = 0;
        Kind kind = Kind::Missing;
    };

    // A cell the font has no glyph for, or a control code: drawn as a character of its own.
    void drawSingle(QPainter &painter, QPointF topLeft, unsigned char byte, const QColor &text,
                    const QColor &back) const;

    QFont m_font;
    QRawFont m_raw;
    std::array<Cell, 256> m_cells{};
    qreal m_cellWidth = 1;
    int m_height = 1;
    int m_ascent = 0;
    // The glyph run's arrays, kept to spare an allocation per row.
    mutable std::vector<quint32> m_glyphs;
    mutable std::vector<QPointF> m_positions;
};

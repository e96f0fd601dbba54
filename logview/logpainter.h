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

// A cell of the log's monospaced font, which every byte fills: its width, its height, and
// the baseline's distance from its top.
struct CellMetrics
{
    qreal width = 1;
    int height = 1;
    int ascent = 0;

    static CellMetrics of(const QFont &font);
};

class LogPainter
{
public:
    // Looks the glyphs up in font and takes the size of its cells.
    void setFont(const QFont &font);
    const CellMetrics &metrics() const { return m_metrics; }

    // Takes bytes for the cells from topLeft on, in colour text over back, which is already
    // filled in: control codes as their stand-in in reverse video. finish() draws them.
    void add(QPointF topLeft, QByteArrayView bytes, const QColor &text, const QColor &back);
    // Draws what was added since the last finish: one glyph run per colour, since a run's
    // set-up costs as much as a row's glyphs, then the cells drawn apart.
    void finish(QPainter &painter);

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

    // The glyphs of one colour.
    struct Run
    {
        QColor text;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions;
    };
    // A cell the font has no glyph for, or a control code: drawn as a character of its own.
    struct Single
    {
        QPointF topLeft;
        unsigned char byte;
        QColor text;
        QColor back;
    };

    Run &runOf(const QColor &text);
    void drawSingle(QPainter &painter, const Single &single) const;

    QFont m_font;
    QRawFont m_raw;
    std::array<Cell, 256> m_cells{};
    CellMetrics m_metrics;
    // Kept from paint to paint, emptied, to spare their allocations.
    std::vector<Run> m_runs;
    std::vector<Single> m_singles;
};

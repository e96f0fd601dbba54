// SPDX-License-Identifier: MIT
// How the log's lines wrap into rows on a view a given number of cells wide. The font is
// monospaced and every byte takes one cell, so wrapping is arithmetic on byte counts. Rows
// are counted along the store's pieces: each piece keeps its first row, each line of a text
// piece its first row relative to that in four bytes, and the lines of a hex piece, all alike
// but its last, need nothing: their rows follow by multiplication. Finding a row is a binary
// search, and appending to the last line re-wraps only its last row onward. A layout may keep
// the first row of only every stride-th text line, and wrap the few lines between on demand:
// a second view of a long log then costs little memory for its own width. Such a view may lay
// a long log out in slices: until it has caught up, the layout is that of the lines before.
#pragma once

#include "logview/logbuffer.h"
#include "logview/logstore.h"

#include <QtGlobal>
#include <chrono>
#include <vector>

class LogLayout
{
public:
    using Clock = std::chrono::steady_clock;

    // Lays out the store as it is, then catches up with update(); one laid out in slices
    // starts with the first line only and catches up with layOutUntil().
    explicit LogLayout(const LogStore &store, qsizetype stride = 1, bool inSlices = false)
        : m_store(store), m_stride(stride), m_inSlices(inSlices)
    {
        if (inSlices)
            restart();
        else
            reset();
    }

    // Where the row that starts at begin ends: at most columns bytes on, after the last
    // space that fits when wrapping at words and the row has one, else at the width; a
    // space right after a full row belongs to it. Without wrapping a row is the rest of the
    // line.
    static qsizetype rowEnd(QByteArrayView line, qsizetype begin, int columns, bool wordWrap);
    static qsizetype rowsOf(QByteArrayView line, int columns, bool wordWrap);

    // Both re-wrap the whole log, once, when they change something; false, the layout as it
    // was, when the memory for it cannot be had. A layout in slices starts over instead.
    bool setColumns(int columns);
    bool setWordWrap(bool on);
    int columns() const { return m_columns; }
    bool wordWrap() const { return m_wordWrap; }

    // Takes the memory for laying out bytes more bytes of text ahead, so that catching up
    // with them cannot fail; false when the memory cannot be had.
    bool reserve(qsizetype bytes);
    // Catches up with text appended to the store since the last call.
    void update() { layOutUntil(Clock::time_point::max()); }
    // Catches up until the deadline has passed, a few hundred lines at least; true once every
    // line of the store is laid out (or no memory is left for the next).
    bool layOutUntil(Clock::time_point deadline);
    bool caughtUp() const { return m_lines == m_store.lineCount(); }
    // The lines laid out so far.
    qsizetype lineCount() const { return m_lines; }
    // Starts over on the store as it is: an emptied one, or one a second view finds full.
    void reset();
    // Starts over with the first line only.
    void restart();
    qsizetype stride() const { return m_stride; }
    bool inSlices() const { return m_inSlices; }

    qsizetype rowCount() const { return m_lastFirstRow + m_lastRows.size(); }

    struct Row
    {
        qsizetype line;
        qsizetype begin; // first byte within the line
        qsizetype end;   // the byte after the last
    };
    Row rowAt(qsizetype row) const;
    // A line not laid out yet counts as after the last row.
    qsizetype firstRow(qsizetype line) const;
    // The row that shows the byte at column of line (a position between two rows counts
    // to the later one, the end of a line to its last row, a line not laid out yet to the
    // last row).
    qsizetype rowOf(qsizetype line, qsizetype column) const;

private:
    // Where the rows of line start; from the cache when the line is wrapped at all.
    const qsizetype *rowStarts(qsizetype line, qsizetype &count) const;
    qsizetype lastLine() const { return m_lines - 1; }
    // Takes line, the next after the last laid out, as the new last line.
    void startLastLine(qsizetype line, qsizetype firstRow);
    // Lays out line, the next after the last laid out, as the new last line.
    void layOutNext(qsizetype line);
    // The first row of the nth line of a text piece, relative to the piece's.
    qsizetype rowInPiece(const LogStore::Piece &piece, qsizetype nth) const;
    // The entries kept of the first entries of the store's line index.
    qsizetype marksBefore(qsizetype entries) const { return (entries + m_stride - 1) / m_stride; }
    void wrapLastLineFrom(qsizetype begin);
    // The rows of a full hex line.
    static qsizetype hexRows(int columns, bool wordWrap);
    bool rewrap(int columns, bool wordWrap);

    const LogStore &m_store;
    int m_columns = 80;
    bool m_wordWrap = true;
    // The rows of a full hex line.
    qsizetype m_hexRows = 1;
    // The first row of each of the store's pieces laid out.
    LogBuffer<qsizetype> m_pieceRows;
    // The first row of each stride-th text line relative to its piece's, beside the store's
    // index: an entry for each of its entries that stride divides.
    const qsizetype m_stride;
    const bool m_inSlices;
    LogBuffer<quint32> m_lineRows;
    // The lines laid out; the last one's first row and the starts of its rows, the ones that
    // grow.
    qsizetype m_lines = 0;
    qsizetype m_lastFirstRow = 0;
    LogBuffer<qsizetype> m_lastRows;
    // The starts of the rows of one other wrapped line, the one drawn most recently.
    mutable std::vector<qsizetype> m_cachedRows;
    mutable qsizetype m_cachedLine = -1;
};

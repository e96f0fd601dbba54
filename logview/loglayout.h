// SPDX-License-Identifier: MIT
// How the log's lines wrap into rows on a view a given number of cells wide. The font is
// monospaced and every byte takes one cell, so wrapping is arithmetic on byte counts. Rows
// are counted per line with running sums: finding a row is a binary search, and appending
// to the last line re-wraps only its last row onward.
#pragma once

#include "logview/logbuffer.h"
#include "logview/logstore.h"

#include <QtGlobal>
#include <vector>

class LogLayout
{
public:
    // Lays out the store as it is; the store must be empty or be caught up with update().
    explicit LogLayout(const LogStore &store) : m_store(store) { reset(); }

    // Where the row that starts at begin ends: at most columns bytes on, after the last
    // space that fits when wrapping at words and the row has one, else at the width; a
    // space right after a full row belongs to it. Without wrapping a row is the rest of the
    // line.
    static qsizetype rowEnd(QByteArrayView line, qsizetype begin, int columns, bool wordWrap);
    static qsizetype rowsOf(QByteArrayView line, int columns, bool wordWrap);

    // Both re-wrap the whole log, once, when they change something.
    void setColumns(int columns);
    void setWordWrap(bool on);
    int columns() const { return m_columns; }
    bool wordWrap() const { return m_wordWrap; }

    // Makes sure that catching up with lines bytes more of text cannot fail; false when
    // the memory cannot be had.
    bool reserve(qsizetype bytes);
    // Catches up with text appended to the store since the last call.
    void update();
    // Starts over on an emptied store.
    void reset();

    qsizetype rowCount() const { return m_rowEnds.empty() ? 0 : m_rowEnds.back(); }

    struct Row
    {
        qsizetype line;
        qsizetype begin; // first byte within the line
        qsizetype end;   // the byte after the last
    };
    Row rowAt(qsizetype row) const;
    qsizetype firstRow(qsizetype line) const { return line == 0 ? 0 : m_rowEnds[line - 1]; }
    // The row that shows the byte at column of line (a position between two rows counts
    // to the later one, the end of a line to its last row).
    qsizetype rowOf(qsizetype line, qsizetype column) const;

private:
    // Where the rows of line start; from the cache when the line is wrapped at all.
    const qsizetype *rowStarts(qsizetype line, qsizetype &count) const;
    void wrapLastLineFrom(qsizetype begin);
    void rewrap();

    const LogStore &m_store;
    int m_columns = 80;
    bool m_wordWrap = true;
    // The rows of all lines up to and including each laid-out line.
    LogBuffer<qsizetype> m_rowEnds;
    // The starts of the last laid-out line's rows, the one that grows.
    LogBuffer<qsizetype> m_lastRows;
    // The starts of the rows of one other wrapped line, the one drawn most recently.
    mutable std::vector<qsizetype> m_cachedRows;
    mutable qsizetype m_cachedLine = -1;
};

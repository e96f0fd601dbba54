// SPDX-License-Identifier: MIT
#include "logview/loglayout.h"

#include <algorithm>
#include <new>
#include <utility>

qsizetype LogLayout::rowEnd(QByteArrayView line, qsizetype begin, int columns, bool wordWrap)
{
    const qsizetype size = line.size();
    if (!wordWrap || size - begin <= columns)
        return size;
    const qsizetype limit = begin + columns;
    // A word that ends right at the width fits; the space after it hangs past the edge, as
    // spaces at a row's end do, so the next row starts with the next word.
    if (line[limit] == ' ')
        return limit + 1;
    // A space in the row's first cell makes no word break: it would leave a blank row.
    for (qsizetype end = limit; end > begin + 1; --end) {
        if (line[end - 1] == ' ')
            return end;
    }
    return limit;
}

qsizetype LogLayout::rowsOf(QByteArrayView line, int columns, bool wordWrap)
{
    qsizetype rows = 1;
    for (qsizetype begin = rowEnd(line, 0, columns, wordWrap); begin < line.size(); ++rows)
        begin = rowEnd(line, begin, columns, wordWrap);
    return rows;
}

void LogLayout::setColumns(int columns)
{
    columns = qMax(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    rewrap();
}

void LogLayout::setWordWrap(bool on)
{
    if (on == m_wordWrap)
        return;
    m_wordWrap = on;
    rewrap();
}

bool LogLayout::reserve(qsizetype bytes)
{
    // A row holds at least one byte; re-wrapping the last row adds at most its own bytes.
    return m_rowEnds.reserve(bytes + 1) && m_lastRows.reserve(bytes + m_columns + 1);
}

void LogLayout::wrapLastLineFrom(qsizetype begin)
{
    const qsizetype line = m_rowEnds.size() - 1;
    const QByteArrayView bytes = m_store.line(line);
    do {
        m_lastRows.push_back(begin);
        begin = rowEnd(bytes, begin, m_columns, m_wordWrap);
    } while (begin < bytes.size());
    m_rowEnds.back() = firstRow(line) + m_lastRows.size();
}

void LogLayout::update()
{
    qsizetype line = m_rowEnds.size() - 1;
    if (line >= 0) {
        // Only the last row can change when its line grows: every earlier row break was
        // decided by bytes that are already there.
        const qsizetype from = m_lastRows.back();
        m_lastRows.truncate(m_lastRows.size() - 1);
        wrapLastLineFrom(from);
    }
    for (++line; line < m_store.lineCount(); ++line) {
        m_rowEnds.push_back(rowCount());
        m_lastRows.truncate(0);
        wrapLastLineFrom(0);
    }
}

void LogLayout::reset()
{
    m_rowEnds.release();
    m_lastRows.release();
    m_cachedLine = -1;
    // The empty line: one row. So little memory is as good as there.
    reserve(0);
    update();
}

void LogLayout::rewrap()
{
    m_cachedLine = -1;
    const qsizetype last = m_rowEnds.size() - 1;
    if (last < 0)
        return;
    qsizetype rows = 0;
    for (qsizetype line = 0; line < last; ++line) {
        rows += rowsOf(m_store.line(line), m_columns, m_wordWrap);
        m_rowEnds[line] = rows;
    }
    m_lastRows.truncate(0);
    if (!m_lastRows.reserve(m_store.line(last).size() + 1))
        throw std::bad_alloc();
    wrapLastLineFrom(0);
}

const qsizetype *LogLayout::rowStarts(qsizetype line, qsizetype &count) const
{
    static const qsizetype lineStart = 0;
    if (line == m_rowEnds.size() - 1) {
        count = m_lastRows.size();
        return m_lastRows.data();
    }
    count = m_rowEnds[line] - firstRow(line);
    if (count == 1)
        return &lineStart;
    if (m_cachedLine != line) {
        const QByteArrayView bytes = m_store.line(line);
        m_cachedRows.clear();
        for (qsizetype begin = 0; m_cachedRows.empty() || begin < bytes.size();)
            m_cachedRows.push_back(
                std::exchange(begin, rowEnd(bytes, begin, m_columns, m_wordWrap)));
        m_cachedLine = line;
    }
    return m_cachedRows.data();
}

LogLayout::Row LogLayout::rowAt(qsizetype row) const
{
    const qsizetype line =
        std::upper_bound(m_rowEnds.begin(), m_rowEnds.end(), row) - m_rowEnds.begin();
    qsizetype count = 0;
    const qsizetype *starts = rowStarts(line, count);
    const qsizetype index = row - firstRow(line);
    const qsizetype end = index + 1 < count ? starts[index + 1] : m_store.line(line).size();
    return {line, starts[index], end};
}

qsizetype LogLayout::rowOf(qsizetype line, qsizetype column) const
{
    qsizetype count = 0;
    const qsizetype *starts = rowStarts(line, count);
    return firstRow(line) + (std::upper_bound(starts, starts + count, column) - starts) - 1;
}

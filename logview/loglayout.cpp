// SPDX-License-Identifier: MIT
#include "logview/loglayout.h"

#include <algorithm>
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

bool LogLayout::setColumns(int columns)
{
    columns = qMax(1, columns);
    return columns == m_columns || rewrap(columns, m_wordWrap);
}

bool LogLayout::setWordWrap(bool on)
{
    return on == m_wordWrap || rewrap(m_columns, on);
}

bool LogLayout::reserve(qsizetype bytes)
{
    // A row holds at least one byte, and each line may start a piece; re-wrapping the last
    // row adds at most its own bytes, and a hex last line turned to text its whole line.
    const qsizetype lines = bytes + 2;
    return m_pieceRows.reserve(lines) && m_lineRows.reserve(lines / m_stride + 1) &&
           m_lastRows.reserve(bytes + m_columns + LogLine::HexLineChars + 1);
}

qsizetype LogLayout::firstRow(qsizetype line) const
{
    if (line > lastLine())
        return rowCount();
    if (line == lastLine())
        return m_lastFirstRow;
    const qsizetype index = m_store.pieceOf(line);
    const LogStore::Piece &piece = m_store.piece(index);
    const qsizetype nth = line - piece.firstLine;
    if (piece.isHex())
        return m_pieceRows[index] + nth * m_hexRows;
    return m_pieceRows[index] + rowInPiece(piece, nth);
}

qsizetype LogLayout::rowInPiece(const LogStore::Piece &piece, qsizetype nth) const
{
    const qsizetype entry = piece.indexBase + nth;
    if (m_stride == 1)
        return m_lineRows[entry];
    // From the last line kept at or before it, or else from the piece's first line.
    qsizetype mark = entry - entry % m_stride;
    qsizetype row = 0;
    if (mark >= piece.indexBase)
        row = m_lineRows[mark / m_stride];
    else
        mark = piece.indexBase;
    for (; mark < entry; ++mark)
        row += rowsOf(m_store.line(piece.firstLine + mark - piece.indexBase).view(), m_columns,
                      m_wordWrap);
    return row;
}

void LogLayout::startLastLine(qsizetype line, qsizetype firstRow)
{
    m_lines = line + 1;
    m_lastFirstRow = firstRow;
    if (m_store.pieceCount() == 0)
        return;
    const qsizetype index = m_store.pieceOf(line);
    const LogStore::Piece &piece = m_store.piece(index);
    if (piece.firstLine == line) {
        m_pieceRows.truncate(index);
        m_pieceRows.push_back(firstRow);
    } else {
        m_pieceRows.truncate(index + 1);
    }
    if (piece.isHex()) {
        m_lineRows.truncate(marksBefore(piece.indexBase));
        return;
    }
    const qsizetype entry = piece.indexBase + line - piece.firstLine;
    m_lineRows.truncate(marksBefore(entry));
    if (entry % m_stride == 0)
        m_lineRows.push_back(quint32(firstRow - m_pieceRows[index]));
}

void LogLayout::layOutNext(qsizetype line)
{
    startLastLine(line, rowCount());
    m_lastRows.truncate(0);
    wrapLastLineFrom(0);
}

void LogLayout::wrapLastLineFrom(qsizetype begin)
{
    const LogLine bytes = m_store.line(lastLine());
    do {
        m_lastRows.push_back(begin);
        begin = rowEnd(bytes, begin, m_columns, m_wordWrap);
    } while (begin < bytes.size());
}

bool LogLayout::layOutUntil(Clock::time_point deadline)
{
    // Only the last row of the last line can change as the log grows, even when that line
    // is taken by a hex line or turned from hex into text: every earlier row break was
    // decided by bytes that are still there.
    const qsizetype from = m_lastRows.back();
    m_lastRows.truncate(m_lastRows.size() - 1);
    startLastLine(lastLine(), m_lastFirstRow);
    wrapLastLineFrom(from);
    // The clock is looked at every so many lines (or hex pieces): each takes well under a
    // microsecond.
    constexpr qsizetype LinesBetweenLooks = 256;
    qsizetype laidOut = 0;
    for (qsizetype line = m_lines; line < m_store.lineCount(); ++line) {
        // Where memory runs out, the layout ends at the lines it has.
        if (!reserve(m_store.line(line).size()))
            return true;
        layOutNext(line);
        // A hex piece's lines but its last are full: their rows follow by multiplication.
        const qsizetype index = m_store.pieceOf(line);
        const LogStore::Piece &piece = m_store.piece(index);
        if (const qsizetype last = m_store.pieceEnd(index) - 1;
            piece.isHex() && line == piece.firstLine && last > line) {
            if (!reserve(LogLine::HexLineChars))
                return true;
            startLastLine(last, m_lastFirstRow + (last - line) * m_hexRows);
            m_lastRows.truncate(0);
            wrapLastLineFrom(0);
            line = last;
        }
        if (++laidOut % LinesBetweenLooks == 0 && Clock::now() >= deadline)
            return caughtUp();
    }
    return true;
}

void LogLayout::restart()
{
    m_pieceRows.release();
    m_lineRows.release();
    m_lastRows.release();
    m_cachedLine = -1;
    m_lines = 0;
    m_lastFirstRow = 0;
    // The empty line takes so little memory that it is as good as there.
    if (reserve(m_store.line(0).size()))
        layOutNext(0);
}

void LogLayout::reset()
{
    // A full store is laid out a line at a time, each line's memory taken before it.
    restart();
    update();
}

bool LogLayout::rewrap(int columns, bool wordWrap)
{
    // A layout in slices is made anew in them: a long log takes them all the same.
    if (m_inSlices) {
        m_columns = columns;
        m_wordWrap = wordWrap;
        m_hexRows = hexRows(columns, wordWrap);
        restart();
        return true;
    }
    const qsizetype last = lastLine();
    const LogLine lastBytes = m_store.line(last);
    // The last line's rows are the only ones that may need more room: ask for it first.
    if (!m_lastRows.reserve(qMax<qsizetype>(0, lastBytes.size() + 1 - m_lastRows.size())))
        return false;
    m_columns = columns;
    m_wordWrap = wordWrap;
    m_cachedLine = -1;
    m_hexRows = hexRows(columns, wordWrap);
    qsizetype rows = 0;
    for (qsizetype index = 0; index < m_store.pieceCount(); ++index) {
        const LogStore::Piece &piece = m_store.piece(index);
        const qsizetype end = qMin(m_store.pieceEnd(index), last);
        m_pieceRows[index] = rows;
        if (piece.isHex()) {
            const qsizetype lines = end - piece.firstLine;
            rows += lines * m_hexRows;
            // Its last line may be short; the log's last line is laid out apart.
            if (lines > 0 && end == m_store.pieceEnd(index))
                rows += rowsOf(m_store.line(end - 1).view(), columns, wordWrap) - m_hexRows;
            continue;
        }
        for (qsizetype line = piece.firstLine; line < end; ++line) {
            if (const qsizetype entry = piece.indexBase + line - piece.firstLine;
                entry % m_stride == 0)
                m_lineRows[entry / m_stride] = quint32(rows - m_pieceRows[index]);
            rows += rowsOf(m_store.line(line).view(), columns, wordWrap);
        }
    }
    m_lastFirstRow = rows;
    m_lastRows.truncate(0);
    wrapLastLineFrom(0);
    return true;
}

const qsizetype *LogLayout::rowStarts(qsizetype line, qsizetype &count) const
{
    static const qsizetype lineStart = 0;
    if (line == lastLine()) {
        count = m_lastRows.size();
        return m_lastRows.data();
    }
    count = firstRow(line + 1) - firstRow(line);
    if (count == 1)
        return &lineStart;
    if (m_cachedLine != line) {
        const LogLine bytes = m_store.line(line);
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
    qsizetype line = lastLine();
    if (row < m_lastFirstRow) {
        const qsizetype index =
            std::upper_bound(m_pieceRows.begin(), m_pieceRows.end(), row) - m_pieceRows.begin() - 1;
        const LogStore::Piece &piece = m_store.piece(index);
        const qsizetype lines = qMin(m_store.pieceEnd(index), lastLine()) - piece.firstLine;
        const qsizetype relative = row - m_pieceRows[index];
        if (piece.isHex()) {
            line = piece.firstLine + qMin(relative / m_hexRows, lines - 1);
        } else {
            // The last line kept that starts at or before the row, then the lines after it.
            const quint32 *marks = m_lineRows.data();
            const qsizetype first = marksBefore(piece.indexBase);
            const qsizetype end = marksBefore(piece.indexBase + lines);
            const qsizetype mark =
                std::upper_bound(marks + first, marks + end, quint32(relative)) - marks - 1;
            qsizetype entry = mark < first ? piece.indexBase : mark * m_stride;
            qsizetype start = mark < first ? 0 : marks[mark];
            for (; m_stride > 1 && entry + 1 < piece.indexBase + lines; ++entry) {
                const qsizetype rows =
                    rowsOf(m_store.line(piece.firstLine + entry - piece.indexBase).view(),
                           m_columns, m_wordWrap);
                if (start + rows > relative)
                    break;
                start += rows;
            }
            line = piece.firstLine + entry - piece.indexBase;
        }
    }
    qsizetype count = 0;
    const qsizetype *starts = rowStarts(line, count);
    const qsizetype index = row - firstRow(line);
    const qsizetype end = index + 1 < count ? starts[index + 1] : m_store.line(line).size();
    return {line, starts[index], end};
}

qsizetype LogLayout::hexRows(int columns, bool wordWrap)
{
    return rowsOf(LogLine::fromHex(QByteArray(LogView::HexLineBytes, 0)).view(), columns, wordWrap);
}

qsizetype LogLayout::rowOf(qsizetype line, qsizetype column) const
{
    if (line > lastLine())
        return rowCount() - 1;
    qsizetype count = 0;
    const qsizetype *starts = rowStarts(line, count);
    return firstRow(line) + (std::upper_bound(starts, starts + count, column) - starts) - 1;
}

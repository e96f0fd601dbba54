// SPDX-License-Identifier: MIT
#include "terminal/loglayout.h"

#include <algorithm>
#include <new>
#include <utility>

qsizetype LogLayout::RowEnd(QByteArrayView line, qsizetype begin, int columns, bool wordWrap)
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

qsizetype LogLayout::RowsOf(QByteArrayView line, int columns, bool wordWrap)
{
    qsizetype rows = 1;
    for (qsizetype begin = RowEnd(line, 0, columns, wordWrap); begin < line.size(); ++rows)
        begin = RowEnd(line, begin, columns, wordWrap);
    return rows;
}

void LogLayout::SetColumns(int columns)
{
    columns = qMax(1, columns);
    if (columns == ColumnCount)
        return;
    ColumnCount = columns;
    Rewrap();
}

void LogLayout::SetWordWrap(bool on)
{
    if (on == Wrap)
        return;
    Wrap = on;
    Rewrap();
}

bool LogLayout::Reserve(qsizetype bytes)
{
    // A row holds at least one byte; re-wrapping the last row adds at most its own bytes.
    return RowEnds.Reserve(bytes + 1) && LastRows.Reserve(bytes + ColumnCount + 1);
}

void LogLayout::WrapLastLineFrom(qsizetype begin)
{
    const qsizetype line = RowEnds.size() - 1;
    const QByteArrayView bytes = Store.Line(line);
    do {
        LastRows.push_back(begin);
        begin = RowEnd(bytes, begin, ColumnCount, Wrap);
    } while (begin < bytes.size());
    RowEnds.back() = FirstRow(line) + LastRows.size();
}

void LogLayout::Update()
{
    qsizetype line = RowEnds.size() - 1;
    if (line >= 0) {
        // Only the last row can change when its line grows: every earlier row break was
        // decided by bytes that are already there.
        const qsizetype from = LastRows.back();
        LastRows.Truncate(LastRows.size() - 1);
        WrapLastLineFrom(from);
    }
    for (++line; line < Store.LineCount(); ++line) {
        RowEnds.push_back(RowCount());
        LastRows.Truncate(0);
        WrapLastLineFrom(0);
    }
}

void LogLayout::Reset()
{
    RowEnds.Release();
    LastRows.Release();
    CachedLine = -1;
    // The empty line: one row. So little memory is as good as there.
    Reserve(0);
    Update();
}

void LogLayout::Rewrap()
{
    CachedLine = -1;
    const qsizetype last = RowEnds.size() - 1;
    if (last < 0)
        return;
    qsizetype rows = 0;
    for (qsizetype line = 0; line < last; ++line) {
        rows += RowsOf(Store.Line(line), ColumnCount, Wrap);
        RowEnds[line] = rows;
    }
    LastRows.Truncate(0);
    if (!LastRows.Reserve(Store.Line(last).size() + 1))
        throw std::bad_alloc();
    WrapLastLineFrom(0);
}

const qsizetype *LogLayout::RowStarts(qsizetype line, qsizetype &count) const
{
    static const qsizetype lineStart = 0;
    if (line == RowEnds.size() - 1) {
        count = LastRows.size();
        return LastRows.data();
    }
    count = RowEnds[line] - FirstRow(line);
    if (count == 1)
        return &lineStart;
    if (CachedLine != line) {
        const QByteArrayView bytes = Store.Line(line);
        CachedRows.clear();
        for (qsizetype begin = 0; CachedRows.empty() || begin < bytes.size();)
            CachedRows.push_back(std::exchange(begin, RowEnd(bytes, begin, ColumnCount, Wrap)));
        CachedLine = line;
    }
    return CachedRows.data();
}

LogLayout::Row LogLayout::RowAt(qsizetype row) const
{
    const qsizetype line = std::upper_bound(RowEnds.begin(), RowEnds.end(), row) - RowEnds.begin();
    qsizetype count = 0;
    const qsizetype *starts = RowStarts(line, count);
    const qsizetype index = row - FirstRow(line);
    const qsizetype end = index + 1 < count ? starts[index + 1] : Store.Line(line).size();
    return {line, starts[index], end};
}

qsizetype LogLayout::RowOf(qsizetype line, qsizetype column) const
{
    qsizetype count = 0;
    const qsizetype *starts = RowStarts(line, count);
    return FirstRow(line) + (std::upper_bound(starts, starts + count, column) - starts) - 1;
}

// SPDX-License-Identifier: MIT
#include "logview/logselection.h"

#include "logview/cp1251.h"
#include "logview/logstore.h"

namespace {

// Asks for the character behind the byte, so Cyrillic letters count as Latin ones do.
bool isWordByte(char byte)
{
    return byte == '_' || Cp1251::displayChar(static_cast<unsigned char>(byte)).isLetterOrNumber();
}

} // namespace

void LogSelection::select(LogPosition anchor, LogPosition cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
}

LogSelection::Span LogSelection::spanInRow(qsizetype line, qsizetype rowBegin, qsizetype shown,
                                           qsizetype lineSize) const
{
    const LogPosition from = start();
    const LogPosition to = end();
    if (isEmpty() || line < from.line || to.line < line)
        return {shown, shown, false};
    // Both ends are held within the row. Where it shows columns 80 to 160 and the selection runs
    // from column 100 to a later line, the span is 100 to 160.
    const qsizetype begin = qBound(rowBegin, from.line == line ? from.column : 0, shown);
    const qsizetype spanEnd = qBound(begin, to.line == line ? to.column : shown, shown);
    // Only the row that reaches the line's end can show its break as selected.
    return {begin, spanEnd, line < to.line && shown == lineSize};
}

LogSelection::Word LogSelection::wordAt(QByteArrayView line, qsizetype column)
{
    qsizetype begin = column;
    // The click may land on the right half of a word's last character.
    if ((begin == line.size() || !isWordByte(line[begin])) && begin > 0 &&
        isWordByte(line[begin - 1]))
        --begin;
    // One character unless it belongs to a word; at the line's end begin and end are equal, so the
    // word is empty.
    qsizetype end = qMin(begin + 1, line.size());
    if (begin < line.size() && isWordByte(line[begin])) {
        while (begin > 0 && isWordByte(line[begin - 1]))
            --begin;
        while (end < line.size() && isWordByte(line[end]))
            ++end;
    }
    return {begin, end};
}

QString LogSelection::copiedText(const LogStore &store) const
{
    return LogText::text(store, start(), end());
}

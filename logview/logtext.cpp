// SPDX-License-Identifier: MIT
#include "logview/logtext.h"

#include "logview/cp1251.h"
#include "logview/logstore.h"

namespace LogText {

qsizetype length(const LogStore &store)
{
    return store.byteCount() + store.lineCount() - 1;
}

qsizetype offsetOf(const LogStore &store, LogPosition position)
{
    return store.lineStart(position.line) + position.line + position.column;
}

LogPosition positionOf(const LogStore &store, qsizetype offset)
{
    offset = qBound<qsizetype>(0, offset, length(store));
    // The last line whose first character is at or before offset; each line break before a
    // line counts one character.
    qsizetype low = 0;
    qsizetype high = store.lineCount() - 1;
    while (low < high) {
        // Rounded up, so that low = middle moves on; rounded down, it could repeat forever once
        // low and high are one apart.
        const qsizetype middle = low + (high - low + 1) / 2;
        if (store.lineStart(middle) + middle <= offset)
            low = middle;
        else
            high = middle - 1;
    }
    return {low, offset - store.lineStart(low) - low};
}

QString text(const LogStore &store, LogPosition from, LogPosition to)
{
    QString text;
    if (to <= from)
        return text;
    text.reserve(offsetOf(store, to) - offsetOf(store, from));
    for (qsizetype line = from.line; line <= to.line; ++line) {
        // Kept in a variable, as a hex line's text lives inside it.
        const LogLine bytes = store.line(line);
        const qsizetype begin = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : bytes.size();
        for (qsizetype i = begin; i < end; ++i)
            text += Cp1251::copyChar(static_cast<unsigned char>(bytes[i]));
        if (line < to.line)
            text += QLatin1Char('\n');
    }
    return text;
}

// Offsets out of range are clamped, and reversed ones give an empty string.
QString text(const LogStore &store, qsizetype from, qsizetype to)
{
    return text(store, positionOf(store, from), positionOf(store, to));
}

} // namespace LogText

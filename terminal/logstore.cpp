// SPDX-License-Identifier: MIT
#include "terminal/logstore.h"

namespace {

QByteArrayView UpToZero(QByteArrayView text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.first(zero);
}

} // namespace

bool LogStore::Reserve(qsizetype bytes)
{
    // Every byte may become a line break, and AddLine adds one of its own.
    return Bytes.Reserve(bytes) && Breaks.Reserve(bytes + 1);
}

// Copies the text in runs between breaks, not byte by byte. "a\r\nb\rc" leaves "abc" in Bytes and
// the offsets 1 and 2 in Breaks, which makes three lines.
void LogStore::Write(QByteArrayView text)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        Bytes.Append(data + run, i - run);
        Break();
        // Steps over the LF of a pair, which would otherwise count as a second break.
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        run = i + 1;
    }
    Bytes.Append(data + run, size - run);
}

bool LogStore::AddLine(QByteArrayView line)
{
    line = UpToZero(line);
    // Reserving comes before the first write, so a failure leaves both stores as they were.
    if (!Reserve(line.size()))
        return false;
    // An empty last line stands for both cases: no text yet, or a break at the end.
    if (Line(LineCount() - 1).isEmpty()) {
        Write(line);
        Break();
    } else {
        Break();
        Write(line);
    }
    return true;
}

bool LogStore::AppendText(QByteArrayView text)
{
    text = UpToZero(text);
    if (!Reserve(text.size()))
        return false;
    Write(text);
    return true;
}

void LogStore::Clear()
{
    Bytes.Release();
    Breaks.Release();
}

QByteArrayView LogStore::Line(qsizetype line) const
{
    const qsizetype start = LineStart(line);
    // An entry of Breaks ends one line and starts the next; the last line has none and runs to the
    // end of Bytes.
    const qsizetype end = line < Breaks.size() ? Breaks[line] : Bytes.size();
    return QByteArrayView(Bytes.data() + start, end - start);
}

QByteArray LogStore::Text() const
{
    QByteArray text;
    text.reserve(Bytes.size() + 2 * Breaks.size());
    for (qsizetype line = 0; line < LineCount(); ++line) {
        if (line > 0)
            text.append("\r\n", 2);
        text.append(Line(line));
    }
    return text;
}

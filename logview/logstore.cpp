// SPDX-License-Identifier: MIT
#include "logview/logstore.h"

namespace {

QByteArrayView upToZero(QByteArrayView text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.first(zero);
}

} // namespace

bool LogStore::reserve(qsizetype bytes)
{
    // Every byte may become a line break, and addLine adds one of its own.
    return m_bytes.reserve(bytes) && m_breaks.reserve(bytes + 1);
}

void LogStore::write(QByteArrayView text)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        m_bytes.append(data + run, i - run);
        lineBreak();
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        run = i + 1;
    }
    m_bytes.append(data + run, size - run);
}

bool LogStore::addLine(QByteArrayView line)
{
    line = upToZero(line);
    if (!reserve(line.size()))
        return false;
    if (this->line(lineCount() - 1).isEmpty()) {
        write(line);
        lineBreak();
    } else {
        lineBreak();
        write(line);
    }
    return true;
}

bool LogStore::appendText(QByteArrayView text)
{
    text = upToZero(text);
    if (!reserve(text.size()))
        return false;
    write(text);
    return true;
}

void LogStore::clear()
{
    m_bytes.release();
    m_breaks.release();
}

QByteArrayView LogStore::line(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    const qsizetype end = line < m_breaks.size() ? m_breaks[line] : m_bytes.size();
    return QByteArrayView(m_bytes.data() + start, end - start);
}

QByteArray LogStore::text() const
{
    QByteArray text;
    text.reserve(m_bytes.size() + 2 * m_breaks.size());
    for (qsizetype line = 0; line < lineCount(); ++line) {
        if (line > 0)
            text.append("\r\n", 2);
        text.append(this->line(line));
    }
    return text;
}

// SPDX-License-Identifier: MIT
// The log's text: code page 1251 bytes kept line by line, without the line breaks, in two
// flat stores (the bytes and the offsets where lines start), so millions of lines cost no
// more than their bytes and eight bytes each. Appending touches only the end.
#pragma once

#include "logview/logbuffer.h"

#include <QByteArray>
#include <QByteArrayView>

class LogStore
{
public:
    // Starts the line on a line of its own: the text gains line + CR LF when it is empty or
    // ends with CR LF, else CR LF + line. False, text unchanged, when memory runs out.
    bool addLine(QByteArrayView line);
    // Appends text up to its first zero byte, CR LF pairs kept and every other CR and LF
    // written as CR LF. False, text unchanged, when memory runs out.
    bool appendText(QByteArrayView text);
    void clear();

    // The text with CR LF line breaks.
    QByteArray text() const;

    // The lines are the pieces between line breaks: an empty text has one empty line, and a
    // text that ends with a line break an empty last line.
    qsizetype lineCount() const { return m_breaks.size() + 1; }
    QByteArrayView line(qsizetype line) const;
    // The bytes of all lines together, line breaks not counted.
    qsizetype byteCount() const { return m_bytes.size(); }
    // Where the line starts among the bytes of all lines.
    qsizetype lineStart(qsizetype line) const { return line == 0 ? 0 : m_breaks[line - 1]; }

private:
    bool reserve(qsizetype bytes);
    // Writes text, reserved beforehand, by the append rule.
    void write(QByteArrayView text);
    void lineBreak() { m_breaks.push_back(m_bytes.size()); }

    LogBuffer<char> m_bytes;
    // Where each line but the first starts in m_bytes.
    LogBuffer<qsizetype> m_breaks;
};

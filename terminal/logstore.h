// SPDX-License-Identifier: MIT
// The log's text: code page 1251 bytes kept line by line, without the line breaks, in two
// flat stores (the bytes and the offsets where lines start), so millions of lines cost no
// more than their bytes and eight bytes each. Appending touches only the end.
#pragma once

#include "terminal/logbuffer.h"

#include <QByteArray>
#include <QByteArrayView>

class LogStore
{
public:
    // Starts the line on a line of its own: the text gains line + CR LF when it is empty or
    // ends with CR LF, else CR LF + line. False, text unchanged, when memory runs out.
    bool AddLine(QByteArrayView line);
    // Appends text up to its first zero byte, CR LF pairs kept and every other CR and LF
    // written as CR LF. False, text unchanged, when memory runs out.
    bool AppendText(QByteArrayView text);
    void Clear();

    // The text with CR LF line breaks.
    QByteArray Text() const;

    // The lines are the pieces between line breaks: an empty text has one empty line, and a
    // text that ends with a line break an empty last line.
    qsizetype LineCount() const { return Breaks.size() + 1; }
    QByteArrayView Line(qsizetype line) const;
    // The bytes of all lines together, line breaks not counted.
    qsizetype ByteCount() const { return Bytes.size(); }

private:
    qsizetype LineStart(qsizetype line) const { return line == 0 ? 0 : Breaks[line - 1]; }
    bool Reserve(qsizetype bytes);
    // Writes text, reserved beforehand, by the append rule.
    void Write(QByteArrayView text);
    void Break() { Breaks.push_back(Bytes.size()); }

    LogBuffer<char> Bytes;
    // Where each line but the first starts in Bytes.
    LogBuffer<qsizetype> Breaks;
};

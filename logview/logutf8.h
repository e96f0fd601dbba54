// SPDX-License-Identifier: MIT
// Code page 1251 text as read from the log's snapshot, made UTF-8 with the LF line breaks of a
// Linux text: each byte in the form a save writes it or in the form a copy gives it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace LogUtf8 {

enum class Form
{
    // Every byte as its character in the code page, a control code as itself.
    Saved,
    // Every byte as the clipboard gets it: a control code as the mark the view draws.
    Copied,
};

// Appends text to out; a CR, which the log's text has only before an LF, is left out, and the
// LF stays a line break in either form.
void append(QByteArrayView text, Form form, QByteArray &out);
// The same written at to, which has room for size() bytes; returns where it ended.
char *write(QByteArrayView text, Form form, char *to);
qsizetype size(QByteArrayView text, Form form);

} // namespace LogUtf8

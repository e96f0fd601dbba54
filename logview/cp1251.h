// SPDX-License-Identifier: MIT
// Code page 1251, the character set of the log view's text and of the bytes a key gives.
#pragma once

#include <QChar>
#include <optional>

namespace Cp1251 {

// The character a byte stands for, as the log view draws it. Bytes without a printable
// character (control codes, DEL, the unassigned 0x98) get a visible stand-in, which the
// view draws in reverse video: the caret-notation letter, an arrow for TAB, U+FFFD.
QChar displayChar(unsigned char byte);

// The character a byte stands for in the code page: a control code as itself, the unassigned
// 0x98 as U+FFFD.
char32_t character(unsigned char byte);

// The character a byte stands for, as copied to the clipboard.
QChar copyChar(unsigned char byte);

// The byte that encodes a character, if the code page has one.
std::optional<unsigned char> fromUnicode(QChar ch);

// Whether the byte has no printable character of its own, so that displayChar gives a
// stand-in.
bool isControl(unsigned char byte);

} // namespace Cp1251

// SPDX-License-Identifier: MIT
// Which code page 1251 byte a typed key or character stands for.
#pragma once

#include <QByteArray>
#include <QKeyEvent>
#include <QStringView>

#include <optional>

// The code page 1251 byte a key produces, or nothing for a key that produces no
// character (navigation, function and modifier keys, Tab, Alt combinations) or whose
// character the code page lacks.
std::optional<char> keyPressChar(const QKeyEvent &event);

// The code page 1251 byte that a typed character (from a key or from an input method's
// commit) sends, or nothing for a control code or a character the code page lacks.
std::optional<char> typedChar(QChar ch);

// The bytes a pasted text sends, as if its characters were typed one by one: each line break
// (CR LF, a lone CR or a lone LF) as Return's 13, every other character as typedChar gives it.
QByteArray pastedBytes(QStringView text);

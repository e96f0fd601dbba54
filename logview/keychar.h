// SPDX-License-Identifier: MIT
// Which code page 1251 byte a typed key or character stands for.
#pragma once

#include <QKeyEvent>

#include <optional>

// The code page 1251 byte a key produces, or nothing for a key that produces no
// character (navigation, function and modifier keys, Tab, Alt combinations) or whose
// character the code page lacks.
std::optional<char> keyPressChar(const QKeyEvent &event);

// The code page 1251 byte that a typed character (from a key or from an input method's
// commit) sends, or nothing for a control code or a character the code page lacks.
std::optional<char> typedChar(QChar ch);

// SPDX-License-Identifier: MIT
// Which byte a key sends to the device.
#pragma once

#include <QKeyEvent>

#include <optional>

// The code page 1251 byte a key produces, or nothing for a key that produces no
// character (navigation, function and modifier keys, Tab, Alt combinations) or whose
// character the code page lacks.
std::optional<char> keyPressChar(const QKeyEvent &event);

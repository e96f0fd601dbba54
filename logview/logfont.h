// SPDX-License-Identifier: MIT
// The log's font: a bold monospaced face, so that every byte takes one cell.
#pragma once

#include <QFont>

// The log's text size, in pixels.
constexpr int LogFontPixelSize = 11;

QFont logFont();

// SPDX-License-Identifier: MIT
// The log as one string of characters, as a copy gives it and as assistive technology reads
// it: every byte as the character it copies as, the lines joined by "\n". Offsets into that
// string map to places in the store and back without building it, so that a screen reader
// reading a line of a long log costs that line.
#pragma once

#include <QString>
#include <QtGlobal>

class LogStore;

struct LogPosition
{
    qsizetype line = 0;
    qsizetype column = 0;
    auto operator<=>(const LogPosition &) const = default;
};

namespace LogText {

// The number of characters: the bytes and one for each line break.
qsizetype length(const LogStore &store);
// The offset of a place in the store, and the place of an offset (clamped to the text).
qsizetype offsetOf(const LogStore &store, LogPosition position);
LogPosition positionOf(const LogStore &store, qsizetype offset);
// The characters from one place up to another.
QString text(const LogStore &store, LogPosition from, LogPosition to);
QString text(const LogStore &store, qsizetype from, qsizetype to);

} // namespace LogText

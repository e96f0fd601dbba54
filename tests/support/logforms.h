// SPDX-License-Identifier: MIT
// The forms of the log's text that tests build their expectations from, stated once: the
// separator line after a pause, with the pause it needs, and the hex line's width. The
// renderer keeps its separator rule to itself, so its form is told here; the width is the
// log view's own.
#pragma once

#include "logview/logstore.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace LogForms {

// More than this between two blocks and the second one follows a separator line.
inline constexpr std::chrono::milliseconds SeparatorPause{200};

// The fillers on both sides of a separator's time: the hex/text switch picks one.
inline constexpr std::size_t FillerLength = 16;
inline constexpr char TextFiller = '_';
inline constexpr char HexFiller = '*';

inline constexpr qsizetype HexBytesPerLine = LogLine::HexBytes;

inline char fillerOf(bool hex)
{
    return hex ? HexFiller : TextFiller;
}

// What a separator line has on either side of its time.
inline std::string fillerRun(bool hex)
{
    return std::string(FillerLength, fillerOf(hex));
}

// A separator line as the log holds it, without line breaks: the filler, the time as the
// renderer wrote it, the filler.
inline std::string separatorLine(std::string_view time, bool hex)
{
    return fillerRun(hex) + std::string(time) + fillerRun(hex);
}

} // namespace LogForms

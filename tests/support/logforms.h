// SPDX-License-Identifier: MIT
// The separator line that tests build their expectations from, made from the renderer's own
// figures; the render tests spell one out in full, so that the form itself is pinned too.
#pragma once

#include "terminal/logrender.h"

#include <string>
#include <string_view>

namespace LogForms {

inline char fillerOf(bool hex)
{
    return hex ? LogRenderer::HexFiller : LogRenderer::TextFiller;
}

// What a separator line has on either side of its time.
inline std::string fillerRun(bool hex)
{
    return std::string(LogRenderer::FillerLength, fillerOf(hex));
}

// A separator line as the log holds it, without line breaks: the filler, the time as the
// renderer wrote it, the filler.
inline std::string separatorLine(std::string_view time, bool hex)
{
    return fillerRun(hex) + std::string(time) + fillerRun(hex);
}

} // namespace LogForms

// SPDX-License-Identifier: MIT
// Turns each block the device sends into log text: characters in text mode, lines of
// 16 hex bytes in hex mode, and a time-stamped separator line after every pause.
#pragma once

#include "terminal/datetime.h"
#include "terminal/timeformat.h"

#include <cstdint>
#include <functional>

class LogView;
class QAbstractButton;

class LogRenderer
{
public:
    using Clock = std::function<TDateTime()>;

    // Reads the time format of the default locale already. The clock is read twice a block:
    // for the pause before it and for the moment it counts as shown.
    LogRenderer(LogView &memo, const QAbstractButton &hexSwitch, Clock clock = Now);

    // The block hand-off: shows the block in the mode the switch says now.
    // Throws std::runtime_error("Text exceeds memo capacity") when the view refuses text.
    void ShowBlock(const unsigned char *Data, int32_t Count);
    void ShowText(const unsigned char *Data, int32_t Count);
    void ShowHex(const unsigned char *Data, int32_t Count);

    // Builds the time format anew from the current default locale (at start and
    // whenever the locale changes).
    void RebuildTimeFormat();

    TDateTime LastDataTime = 0;

private:
    void AddSeparatorIfDue(char filler);

    LogView &Memo;
    const QAbstractButton &HexSwitch;
    Clock ReadClock;
    LongTimeFormat TimeFormat;
};

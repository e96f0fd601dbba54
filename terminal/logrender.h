// SPDX-License-Identifier: MIT
// Turns each block the device sends into log text: characters in text mode, lines of hex
// bytes in hex mode (LogView::HexLineBytes to a line, which the log view keeps compact), and
// a time-stamped separator line after every pause.
#pragma once

#include "platform/datetime.h"
#include "terminal/timeformat.h"

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <functional>

class LogView;

class LogRenderer
{
public:
    // More than this between two blocks and the second follows a separator line: the filler,
    // the time of day, the filler.
    static constexpr std::chrono::milliseconds Pause{200};
    static constexpr qsizetype FillerLength = 16;
    static constexpr char TextFiller = '_';
    static constexpr char HexFiller = '*';

    using Clock = std::function<TDateTime()>;
    // Whether the hex/text switch says hex now.
    using HexSwitch = std::function<bool()>;

    // Reads the time format of the default locale already. The switch is asked once a block;
    // the clock is read twice a block: for the pause before it and for the moment it counts
    // as shown.
    LogRenderer(LogView &memo, HexSwitch hexOn, Clock clock = now);

    // The block hand-off: shows the block in the mode the switch says now.
    // Throws std::runtime_error("Text exceeds memo capacity") when the view refuses text.
    void showBlock(const unsigned char *data, int32_t count);
    void ShowText(const unsigned char *data, int32_t count);
    void ShowHex(const unsigned char *data, int32_t count);

    // Builds the time format anew from the current default locale (at start and
    // whenever the locale changes).
    void rebuildTimeFormat();

    TDateTime LastDataTime = 0;

private:
    void addSeparatorIfDue(char filler);

    LogView &m_memo;
    HexSwitch m_hexOn;
    Clock m_clock;
    LongTimeFormat m_timeFormat;
};

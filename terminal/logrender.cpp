// SPDX-License-Identifier: MIT
#include "terminal/logrender.h"

#include "terminal/cp1251.h"
#include "terminal/logview.h"

#include <QAbstractButton>
#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr qint64 PauseMSecs = 200;
constexpr qsizetype FillerLength = 16;
constexpr int32_t HexBytesPerLine = 16;
constexpr qint64 MSecsPerDayInt = static_cast<qint64>(MSecsPerDay);

qint64 ToWholeMSecs(TDateTime days)
{
    return std::llround(days * MSecsPerDay);
}

// The time of day of a date-time value, in the user's format, as code page 1251 bytes.
QByteArray TimeOfDayText(TDateTime moment, const LongTimeFormat &format)
{
    const qint64 msecs = (ToWholeMSecs(moment) % MSecsPerDayInt + MSecsPerDayInt) % MSecsPerDayInt;
    const int seconds = static_cast<int>(msecs / 1000);
    const QString text = format.Format(seconds / 3600, seconds / 60 % 60, seconds % 60);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        bytes += static_cast<char>(Cp1251::FromUnicode(ch).value_or('?'));
    }
    return bytes;
}

} // namespace

LogRenderer::LogRenderer(LogView &memo, const QAbstractButton &hexSwitch, Clock clock)
    : Memo(memo), HexSwitch(hexSwitch), ReadClock(std::move(clock))
{
    RebuildTimeFormat();
}

void LogRenderer::ShowBlock(const unsigned char *Data, int32_t Count)
{
    if (HexSwitch.isChecked()) {
        ShowHex(Data, Count);
    } else {
        ShowText(Data, Count);
    }
}

void LogRenderer::ShowText(const unsigned char *Data, int32_t Count)
{
    AddSeparatorIfDue('_');
    if (!Memo.AppendText(QByteArrayView(Data, Count))) {
        throw std::runtime_error("Text exceeds memo capacity");
    }
    Memo.ScrollToEnd();
}

void LogRenderer::ShowHex(const unsigned char *Data, int32_t Count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    AddSeparatorIfDue('*');
    for (int32_t start = 0; start < Count; start += HexBytesPerLine) {
        const int32_t end = std::min(Count, start + HexBytesPerLine);
        QByteArray line;
        line.reserve(3 * (end - start));
        for (int32_t i = start; i < end; ++i) {
            line += Digits[Data[i] >> 4];
            line += Digits[Data[i] & 0x0F];
            line += ' ';
        }
        Memo.AddLine(line);
    }
}

void LogRenderer::RebuildTimeFormat()
{
    TimeFormat = LongTimeFormat::FromLocale(QLocale());
}

void LogRenderer::AddSeparatorIfDue(char filler)
{
    const TDateTime now = ReadClock();
    // The gap in whole milliseconds: near 46000 days the rounding error of a double difference
    // would make a pause of exactly 200 ms look a hair longer.
    if (ToWholeMSecs(now - LastDataTime) > PauseMSecs) {
        const QByteArray fill(FillerLength, filler);
        Memo.AddLine(fill + TimeOfDayText(now, TimeFormat) + fill);
    }
    // Read anew: the gap to the next block counts from the moment its bytes start to show.
    LastDataTime = ReadClock();
}

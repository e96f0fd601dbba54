// SPDX-License-Identifier: MIT
#include "terminal/logrender.h"

#include "logview/cp1251.h"
#include "logview/logview.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

std::chrono::milliseconds toWholeMSecs(TDateTime days)
{
    return std::chrono::milliseconds(std::llround(days * MSecsPerDay));
}

// The time of day of a date-time value, in the user's format, as code page 1251 bytes.
QByteArray timeOfDayText(TDateTime moment, const LongTimeFormat &format)
{
    const qint64 msecs = msecsOfDay(toWholeMSecs(moment).count());
    const int seconds = static_cast<int>(msecs / 1000);
    const QString text = format.format(seconds / 3600, seconds / 60 % 60, seconds % 60);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        bytes += static_cast<char>(Cp1251::fromUnicode(ch).value_or('?'));
    }
    return bytes;
}

} // namespace

LogRenderer::LogRenderer(LogView &memo, HexSwitch hexOn, Clock clock)
    : m_memo(memo), m_hexOn(std::move(hexOn)), m_clock(std::move(clock))
{
    rebuildTimeFormat();
}

void LogRenderer::showBlock(const unsigned char *data, int32_t count)
{
    if (m_hexOn()) {
        ShowHex(data, count);
    } else {
        ShowText(data, count);
    }
}

void LogRenderer::ShowText(const unsigned char *data, int32_t count)
{
    const LogView::Batch batch(m_memo);
    addSeparatorIfDue(TextFiller);
    if (!m_memo.AppendText(QByteArrayView(data, count))) {
        throw std::runtime_error("Text exceeds memo capacity");
    }
    m_memo.ScrollToEnd();
}

void LogRenderer::ShowHex(const unsigned char *data, int32_t count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    const LogView::Batch batch(m_memo);
    addSeparatorIfDue(HexFiller);
    // As wide as the log view keeps a hex line compact.
    constexpr int32_t bytesPerLine = LogView::HexLineBytes;
    std::array<char, LogView::HexCharsPerByte * bytesPerLine> line;
    for (int32_t start = 0; start < count; start += bytesPerLine) {
        const int32_t end = std::min(count, start + bytesPerLine);
        char *out = line.data();
        for (int32_t i = start; i < end; ++i) {
            *out++ = Digits[data[i] >> 4];
            *out++ = Digits[data[i] & 0x0F];
            *out++ = ' ';
        }
        m_memo.AddLine(QByteArrayView(line.data(), out - line.data()));
    }
}

void LogRenderer::rebuildTimeFormat()
{
    m_timeFormat = LongTimeFormat::fromLocale(QLocale());
}

void LogRenderer::addSeparatorIfDue(char filler)
{
    const TDateTime now = m_clock();
    // The gap in whole milliseconds: near 46000 days the rounding error of a double difference
    // would make a pause of exactly 200 ms look a hair longer.
    if (toWholeMSecs(now - LastDataTime) > Pause) {
        const QByteArray fill(FillerLength, filler);
        m_memo.AddLine(fill + timeOfDayText(now, m_timeFormat) + fill);
    }
    // Read anew: the gap to the next block counts from the moment its bytes start to show.
    LastDataTime = m_clock();
}

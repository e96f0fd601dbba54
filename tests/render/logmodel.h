// SPDX-License-Identifier: MIT
// A small model of the log rules, written apart from the renderer, and a harness that runs
// blocks through the real renderer (a real LogView) and the model side by side.
// Shared by the randomized test and the fuzzer. The model writes the time of day the way the
// C locale does (HH:mm:ss), so the harness sets that locale.
#pragma once

#include "logview/logview.h"
#include "terminal/logrender.h"
#include "tests/support/logforms.h"
#include "tests/support/logrules.h"

#include <QLocale>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace RenderModel {

// Clock readings in whole milliseconds since day 0; about 2025-12-09, 14:05:09.
constexpr int64_t StartMSecs = 46000LL * 86400000 + (14 * 3600 + 5 * 60 + 9) * 1000LL;

class LogModel
{
public:
    void clear() { m_log.text.clear(); }

    // One block whose clock readings are `gapReading` (for the pause rule) and
    // `shownReading` (the moment it counts as shown).
    void show(std::string_view bytes, bool hex, int64_t gapReading, int64_t shownReading)
    {
        if (gapReading - m_last > LogRenderer::Pause.count()) {
            m_log.addLine(LogForms::separatorLine(timeOfDay(gapReading), hex));
        }
        m_last = shownReading;
        if (!hex) {
            m_log.appendText(bytes);
            return;
        }
        for (size_t start = 0; start < bytes.size(); start += Width) {
            std::string line;
            for (const char byte : bytes.substr(start, Width)) {
                char group[4];
                std::snprintf(group, sizeof group, "%02X ", static_cast<unsigned char>(byte));
                line += group;
            }
            m_log.addLine(line);
        }
    }

    const std::string &text() const { return m_log.text; }

private:
    static constexpr size_t Width = LogView::HexLineBytes;

    static std::string timeOfDay(int64_t msecs)
    {
        const int64_t day = 86400000;
        const int64_t seconds = (msecs % day + day) % day / 1000;
        char text[9];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
        return text;
    }

    LogRules m_log;
    int64_t m_last = 0;
};

// Empty when every line break is CR LF and no zero byte is in the log, else what is wrong.
inline std::string brokenInvariant(std::string_view log)
{
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\0') {
            return "zero byte at " + std::to_string(i);
        }
        const bool pairStart = log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n';
        const bool pairEnd = log[i] == '\n' && i > 0 && log[i - 1] == '\r';
        if ((log[i] == '\r' && !pairStart) || (log[i] == '\n' && !pairEnd)) {
            return "lone line break at " + std::to_string(i);
        }
    }
    return {};
}

// Empty when the log ends with the hex lines of a block of `count` bytes: a hex line's width
// of groups a line, each two upper-case hex digits and a space.
inline std::string brokenHexTail(std::string_view log, size_t count)
{
    constexpr size_t Width = LogView::HexLineBytes;
    if (log.ends_with("\r\n")) {
        log.remove_suffix(2);
    }
    for (size_t line = (count + Width - 1) / Width; line > 0; --line) {
        const size_t groups = line * Width <= count ? Width : count % Width;
        const size_t start = log.rfind("\r\n");
        const std::string_view text = start == log.npos ? log : log.substr(start + 2);
        if (text.size() != 3 * groups) {
            return "hex line " + std::to_string(line) + " has " + std::to_string(text.size()) +
                   " characters";
        }
        for (size_t i = 0; i < text.size(); ++i) {
            const bool ok = i % 3 == 2 ? text[i] == ' '
                                       : std::string_view("0123456789ABCDEF").find(text[i]) !=
                                             std::string_view::npos;
            if (!ok) {
                return "hex line " + std::to_string(line) + " is " + std::string(text);
            }
        }
        log = start == log.npos ? std::string_view() : log.substr(0, start);
    }
    return {};
}

class RenderHarness
{
public:
    RenderHarness()
        : m_renderer(
              m_view, [this] { return m_hexOn; }, [this] { return read(); })
    {
        QLocale::setDefault(QLocale::c());
        m_renderer.rebuildTimeFormat();
    }

    // Shows one block `step` ms after the previous one was shown, taking `settle` ms between
    // the renderer's two clock readings. Empty when log and model agree, else the difference.
    std::string show(std::string_view bytes, bool hex, int64_t step, int64_t settle, bool clear)
    {
        if (clear) {
            m_view.Clear();
            m_model.clear();
        }
        m_readings[0] = m_clock + step;
        m_readings[1] = m_readings[0] + settle;
        m_clock = m_readings[1];
        m_nextReading = 0;
        m_hexOn = hex;
        m_renderer.showBlock(reinterpret_cast<const unsigned char *>(bytes.data()),
                             static_cast<int32_t>(bytes.size()));
        m_model.show(bytes, hex, m_readings[0], m_readings[1]);

        const QByteArray text = m_view.text();
        const std::string_view log(text.constData(), text.size());
        if (log != m_model.text()) {
            return "log differs from the model after " + std::to_string(bytes.size()) +
                   (hex ? " bytes in hex" : " bytes as text");
        }
        if (m_nextReading != 2) {
            return "the clock was read " + std::to_string(m_nextReading) + " times, not twice";
        }
        std::string broken = brokenInvariant(log);
        if (broken.empty() && hex) {
            broken = brokenHexTail(log, bytes.size());
        }
        return broken;
    }

private:
    TDateTime read()
    {
        const int64_t reading = m_readings[m_nextReading < 2 ? m_nextReading : 1];
        ++m_nextReading;
        return reading / MSecsPerDay;
    }

    int64_t m_clock = StartMSecs;
    int64_t m_readings[2] = {};
    int m_nextReading = 0;
    bool m_hexOn = false;
    LogView m_view;
    LogRenderer m_renderer;
    LogModel m_model;
};

} // namespace RenderModel

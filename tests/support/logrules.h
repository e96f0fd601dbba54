// SPDX-License-Identifier: MIT
// The log view's text rules told once more, as plainly as possible, on a std::string: the
// model the randomized tests and the fuzzer hold the real view against.
#pragma once

#include <string>
#include <string_view>

struct LogRules
{
    // A line of its own; the text ends with CR LF afterwards only if it was empty or
    // already ended with one.
    void addLine(const std::string &line)
    {
        if (text.empty() || text.ends_with("\r\n"))
            text += line + "\r\n";
        else
            text += "\r\n" + line;
    }
    // Up to the first zero byte; CR LF pairs stay, every other CR and LF becomes CR LF.
    void appendText(std::string_view bytes)
    {
        const std::string_view shown = bytes.substr(0, bytes.find('\0'));
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == '\r' || shown[i] == '\n') {
                text += "\r\n";
                if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')
                    ++i;
            } else {
                text += shown[i];
            }
        }
    }

    std::string text;
};

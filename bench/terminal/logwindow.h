// SPDX-License-Identifier: MIT
// The log view where the program's window shows it, shown: the log font, word wrap, 433 x 322
// below the tool bar of a window of 433 x 370; the processor time of what it is shown; and a
// large log's lines.
#pragma once

#include "bench/terminal/figures.h"
#include "logview/logfont.h"
#include "logview/logview.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

inline void showAsInTheWindow(QWidget &window, LogView &view)
{
    window.resize(433, 370);
    view.setFont(logFont());
    view.setWordWrap(true);
    view.setGeometry(0, 29, 433, 322);
    window.show();
    QApplication::processEvents();
}

// Lines as a device writes them, with Cyrillic, a megabyte at a time.
inline QByteArray megabyteOfLines(unsigned &number)
{
    QByteArray text;
    text.reserve((1 << 20) + 128);
    while (text.size() < (1 << 20)) {
        char line[128];
        const int size = std::snprintf(
            line, sizeof line, "[%8u] \xE4\xE0\xF2\xF7\xE8\xEA: seq=%u adc=%4u vbat=3.30V\r\n",
            number, number, (number * 37) % 4096);
        text.append(line, size);
        ++number;
    }
    return text;
}

// The mean processor time of one call of show, with the paint it causes, in microseconds:
// the best of a few rounds. Processor time, not elapsed time, and the best round, because
// the other programs of a shared machine only ever add to it.
inline double meanMicroseconds(const std::function<void()> &show, int blocks, int rounds = 5)
{
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        const double start = processSeconds();
        for (int i = 0; i < blocks; ++i) {
            show();
            QApplication::processEvents();
        }
        best = std::min(best, (processSeconds() - start) * 1e6 / blocks);
    }
    return best;
}

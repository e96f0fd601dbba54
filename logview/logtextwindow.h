// SPDX-License-Identifier: MIT
// The part of the log's text that assistive technology reads, as a terminal's accessible text
// is its screen and a little more: whole lines around the view and the reading caret, at most
// MaxCharacters of them, whose offsets count from the window's start. So no call and no event
// costs more than the window, however long the log, and offsets fit in an int past 2^31
// characters.
//
// The window stays where it is while it holds the caret's line, with a line to spare at either
// side where the log goes on, and some of the view; one that reaches the log's end grows with
// it up to MaxCharacters. Past that, when the caret reaches its first or last line (the arrow
// keys, or say all ending on the last line it was given), or when the view leaves it, it is
// placed anew, half as long, with the view's lines and the caret's in its middle, near its
// start when the caret went past its end, near its end when past its start, or against the
// log's end; only the caret's when the two are too far apart.
#pragma once

#include <QtGlobal>
#include <functional>
#include <utility>
#include <vector>

class LogStore;

class LogTextWindow
{
public:
    static constexpr qsizetype MaxCharacters = qsizetype(1) << 17;

    // What the window needs to know of the text: its length, its lines, where a line starts
    // and which line holds an offset.
    struct Text
    {
        qsizetype length = 0;
        qsizetype lineCount = 1;
        std::function<qsizetype(qsizetype line)> lineStart;
        std::function<qsizetype(qsizetype offset)> lineOf;
    };
    static Text textOf(const LogStore &store);

    // Characters [begin, end) of the log's text.
    struct Range
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype size() const { return end - begin; }
        bool operator==(const Range &) const = default;
    };
    // How the window changed, one step at a time, at positions in the window as it stands
    // after the steps before: text removed or inserted, as characters of the log.
    struct Change
    {
        bool inserted;
        qsizetype position;
        Range text;
    };

    Range range() const { return m_range; }
    // An offset into the window as one into the log, and back, clamped to the window.
    qsizetype toLog(qsizetype offset) const;
    qsizetype fromLog(qsizetype offset) const;

    // Places the window for the text as it is now, the caret at offset caret and the view's
    // lines [firstShown, lastShown]; returns how it changed.
    std::vector<Change> place(const Text &text, qsizetype caret, qsizetype firstShown,
                              qsizetype lastShown);
    // The log was emptied; returns the window's text that went.
    Range clear();

private:
    // Where the caret reads on: down past the window's end, up past its start, or either way.
    enum class Ahead
    {
        Down,
        Up,
        Both
    };
    Range placedAnew(const Text &text, Range needed, qsizetype caret, Ahead ahead) const;

    Range m_range;
    // The text's length when the window was last placed: a window that reached it grows.
    qsizetype m_reached = 0;
};

// SPDX-License-Identifier: MIT
#include "logview/logtextwindow.h"

#include "logview/logstore.h"
#include "logview/logtext.h"

namespace {

qsizetype lineEnd(const LogTextWindow::Text &text, qsizetype line)
{
    return line + 1 < text.lineCount ? text.lineStart(line + 1) : text.length;
}

} // namespace

LogTextWindow::Text LogTextWindow::textOf(const LogStore &store)
{
    return {LogText::length(store), store.lineCount(),
            [&store](qsizetype line) {
                return LogText::offsetOf(store, LogPosition{line, 0});
            },
            [&store](qsizetype offset) { return LogText::positionOf(store, offset).line; }};
}

qsizetype LogTextWindow::toLog(qsizetype offset) const
{
    return m_range.begin + qBound<qsizetype>(0, offset, m_range.size());
}

qsizetype LogTextWindow::fromLog(qsizetype offset) const
{
    return qBound<qsizetype>(0, offset - m_range.begin, m_range.size());
}

LogTextWindow::Range LogTextWindow::placedAnew(const Text &text, Range needed, qsizetype caret,
                                               Ahead ahead) const
{
    const qsizetype most = MaxCharacters / 2;
    if (needed.size() > most) {
        // More is needed than fits: the part around the caret.
        const qsizetype begin = qMax(needed.begin, qMin(caret - most / 2, needed.end - most));
        return {begin, begin + most};
    }
    // Reading on, most of the new window lies the way the caret goes.
    const qsizetype spare = most - needed.size();
    const qsizetype before = ahead == Ahead::Down ? spare / 8
                             : ahead == Ahead::Up ? spare - spare / 8
                                                  : spare / 2;
    qsizetype begin = qMax<qsizetype>(0, needed.begin - before);
    const qsizetype end = qMin(text.length, begin + most);
    begin = qMax<qsizetype>(0, end - most);
    // Whole lines: from the first that starts in it, to the end of the last that ends in it.
    const qsizetype first = text.lineOf(begin);
    if (text.lineStart(first) < begin)
        begin = qMin(needed.begin, lineEnd(text, first));
    const qsizetype last = end == text.length ? end : text.lineStart(text.lineOf(end));
    return {begin, qMax(needed.end, last)};
}

std::vector<LogTextWindow::Change> LogTextWindow::place(const Text &text, qsizetype caret,
                                                        qsizetype firstShown, qsizetype lastShown)
{
    caret = qBound<qsizetype>(0, caret, text.length);
    const qsizetype caretLine = text.lineOf(caret);
    const Range reading{text.lineStart(caretLine), lineEnd(text, caretLine)};
    const Range shown{text.lineStart(firstShown), lineEnd(text, lastShown)};
    Range needed{qMin(reading.begin, shown.begin), qMax(reading.end, shown.end)};
    // A caret far from the view: the window is where the user reads.
    const bool apart = needed.size() > MaxCharacters / 2;
    if (apart)
        needed = reading;

    const Range old = m_range;
    Range kept = old;
    if (kept.end > text.length || kept.begin > kept.end)
        kept = {};
    if (kept.end == m_reached)
        kept.end = text.length;
    // It stays while the caret's line is in it with a line to spare either side, and some of
    // the view too: say all scrolls the view line by line as it reads, and must find the
    // offsets it began with.
    const bool spareBefore = kept.begin == 0 || kept.begin < reading.begin;
    const bool spareAfter = kept.end == text.length || reading.end < kept.end;
    const bool holdsCaret = kept.begin <= reading.begin && reading.end <= kept.end;
    const bool seesView = apart || (shown.begin < kept.end && kept.begin < shown.end);
    const Ahead ahead = reading.begin >= kept.end || (holdsCaret && !spareAfter)    ? Ahead::Down
                        : reading.end <= kept.begin || (holdsCaret && !spareBefore) ? Ahead::Up
                                                                                    : Ahead::Both;
    m_range = holdsCaret && spareBefore && spareAfter && seesView && kept.size() <= MaxCharacters
                  ? kept
                  : placedAnew(text, needed, caret, ahead);
    m_reached = text.length;

    std::vector<Change> changes;
    if (m_range == old)
        return changes;
    if (m_range.begin >= old.end || m_range.end <= old.begin) {
        if (old.size() > 0)
            changes.push_back({false, 0, old});
        if (m_range.size() > 0)
            changes.push_back({true, 0, m_range});
        return changes;
    }
    // What the two have in common stays: only the ends change.
    if (m_range.begin > old.begin)
        changes.push_back({false, 0, {old.begin, m_range.begin}});
    else if (m_range.begin < old.begin)
        changes.push_back({true, 0, {m_range.begin, old.begin}});
    const qsizetype commonEnd = qMin(old.end, m_range.end) - m_range.begin;
    if (m_range.end > old.end)
        changes.push_back({true, commonEnd, {old.end, m_range.end}});
    else if (m_range.end < old.end)
        changes.push_back({false, commonEnd, {m_range.end, old.end}});
    return changes;
}

LogTextWindow::Range LogTextWindow::clear()
{
    m_reached = 0;
    return std::exchange(m_range, Range{});
}

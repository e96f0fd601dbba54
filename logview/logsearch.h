// SPDX-License-Identifier: MIT
// Finding a text in the log as the views show it, letter case aside, Cyrillic as Latin: each
// code page 1251 byte is folded to its small letter by a table of 256 bytes. Text lines are
// searched in the store's own bytes, a piece's lines one after another, which the store only
// ever appends to; hex lines in their bytes too: the text is taken apart into what it asks of
// the bytes it would lie over, for each of the three places in a byte's "XX " it may start at. A
// log of gigabytes takes seconds, so the search goes in slices that each end by a deadline, and it
// carries on with the text that comes meanwhile. Matches lie within a line: none spans a line
// break.
#pragma once

#include "logview/logdocument.h"
#include "logview/logtext.h"

#include <QByteArray>
#include <QObject>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

class LogSearch : public QObject, private LogDocument::Listener
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    // The matches kept for showing and going to; those after them are only counted.
    static constexpr qsizetype KeptMatches = 1'000'000;

    explicit LogSearch(std::shared_ptr<LogDocument> document);
    ~LogSearch() override;

    // The byte of a letter's small form; every other byte as it is.
    static unsigned char fold(unsigned char byte) { return foldTable()[byte]; }
    static const std::array<unsigned char, 256> &foldTable();

    // Searches anew for pattern, code page 1251 bytes; an empty one finds nothing.
    void setPattern(QByteArrayView pattern);
    qsizetype patternSize() const { return m_pattern.size(); }

    // Searches on, a chunk at least, until the deadline has passed or every line of the log
    // has been searched; true when it has them all.
    bool searchUntil(Clock::time_point deadline);
    bool caughtUp() const;

    // Every match found so far, and the first of them, in the order of the log.
    qsizetype count() const { return m_count; }
    const std::vector<LogPosition> &matches() const { return m_matches; }
    // The first kept match that begins at or after position; matches().size() when none.
    qsizetype firstFrom(LogPosition position) const;

signals:
    // The log grew or was emptied: there is more to search, or the matches are gone.
    void logChanged();

private:
    bool reserve(qsizetype) override { return true; }
    void grown() override;
    void batchEnded() override {}
    void clearing() override {}
    void emptied() override { restart(); }
    void cleared() override;

    void restart();
    // Searches a chunk of a piece's lines, from the place reached on.
    void searchTextPiece(qsizetype piece);
    void searchHexPiece(qsizetype piece);
    // The matches in a hex line of these bytes, from column from on.
    void searchHexLine(qsizetype line, const unsigned char *bytes, qsizetype count, qsizetype from);
    // The search has reached the end of line, whose text is size long.
    void lineDone(qsizetype line, qsizetype size);
    void found(qsizetype line, qsizetype column);

    const std::shared_ptr<LogDocument> m_document;
    QByteArray m_pattern;
    // The bytes that fold to each of the pattern's first two, where each has at most two:
    // the text is then looked through sixteen bytes at a time for them.
    std::array<unsigned char, 2> m_first{};
    std::array<unsigned char, 2> m_second{};
    bool m_twoCases = false;
    // What a match starting at the high digit, the low digit or the space of a byte in a hex
    // line asks of that byte and those after it: each byte and its mask equal to the value.
    struct HexPhase
    {
        bool possible = false;
        qsizetype bytes = 0;
        std::array<unsigned char, LogView::HexLineBytes> mask{};
        std::array<unsigned char, LogView::HexLineBytes> value{};
    };
    std::array<HexPhase, LogView::HexCharsPerByte> m_hexPhases;
    static HexPhase hexPhase(QByteArrayView pattern, qsizetype phase);
    std::vector<LogPosition> m_matches;
    qsizetype m_count = 0;
    // The first place not searched yet: a line and where in it the next match could start.
    LogPosition m_next;
};

// SPDX-License-Identifier: MIT
// The log view's selection: where it started (the anchor) and where it ends now (the cursor),
// both in bytes of the log's lines. Everything that depends on it alone lives here, apart
// from drawing and events: which part of a row it covers, the word a double click picks,
// and the text a copy gives.
#pragma once

#include "logview/logtext.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class LogStore;

class LogSelection
{
public:
    // The part of one row of a line that the selection covers, in columns of the line.
    struct Span
    {
        qsizetype begin;
        qsizetype end;
        // Whether the line break after the row is selected too.
        bool lineBreak;
        bool operator==(const Span &) const = default;
    };
    // The bytes of a word on a line: from begin up to end.
    struct Word
    {
        qsizetype begin;
        qsizetype end;
        bool operator==(const Word &) const = default;
    };

    LogPosition anchor() const { return m_anchor; }
    LogPosition cursor() const { return m_cursor; }
    void select(LogPosition anchor, LogPosition cursor);
    bool isEmpty() const { return m_anchor == m_cursor; }
    // The selection in reading order, whichever way it was made.
    LogPosition start() const { return qMin(m_anchor, m_cursor); }
    LogPosition end() const { return qMax(m_anchor, m_cursor); }

    // The selected part of the row of line that shows the columns from rowBegin up to shown,
    // on a line of lineSize bytes; begin == end == shown where the row holds none of it.
    Span spanInRow(qsizetype line, qsizetype rowBegin, qsizetype shown, qsizetype lineSize) const;

    // The word that a double click at column picks: the letters, digits and underscores
    // around it (a click on the right half of a word's last character still counts), or the
    // one character there when it is none of those.
    static Word wordAt(QByteArrayView line, qsizetype column);

    // The selected text as it is copied: lines joined by "\n", control codes as the marks
    // the view draws (a TAB as a tab).
    QString copiedText(const LogStore &store) const;

private:
    LogPosition m_anchor;
    LogPosition m_cursor;
};

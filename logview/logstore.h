// SPDX-License-Identifier: MIT
// The log's text: code page 1251 bytes kept line by line, without the line breaks. The lines
// come in pieces of two kinds. A text piece keeps its lines' bytes and, per line, where it
// starts as four bytes relative to the piece. A hex piece keeps lines that are a dump of
// bytes, "XX " per byte with LogView::HexLineBytes bytes to a line, as those bytes: one byte
// per three characters and no index at all, its lines being that many bytes apart. A week of output
// thus costs little more than its bytes. Appending touches only the end.
#pragma once

#include "logview/logbuffer.h"
#include "logview/logview.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <mutex>
#include <vector>

class LogSnapshot;

// One line of the log: a view of its stored bytes, or for a hex line its text made anew, kept
// inside. Keep it while its bytes are used: a view of it must not outlive it.
class LogLine
{
public:
    // The text of a full hex line.
    static constexpr qsizetype HexLineChars = LogView::HexLineBytes * LogView::HexCharsPerByte;

    LogLine() = default;
    explicit LogLine(QByteArrayView stored) : m_stored(stored.data()), m_size(stored.size()) {}
    // The text of a hex line of these bytes.
    static LogLine fromHex(QByteArrayView bytes);
    // The bytes of a line that is a hex line's text; false for any other line.
    static bool parseHex(QByteArrayView line, std::array<char, LogView::HexLineBytes> &bytes,
                         qsizetype &count);

    const char *data() const { return m_stored ? m_stored : m_text.data(); }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    char operator[](qsizetype i) const { return data()[i]; }
    QByteArrayView view() const & { return QByteArrayView(data(), m_size); }
    operator QByteArrayView() const & { return view(); }
    operator QByteArrayView() const && = delete;

private:
    const char *m_stored = nullptr;
    qsizetype m_size = 0;
    std::array<char, HexLineChars> m_text{};
};

class LogStore
{
public:
    // Starts the line on a line of its own: the text gains line + CR LF when it is empty or
    // ends with CR LF, else CR LF + line. False, text unchanged, when memory runs out.
    bool addLine(QByteArrayView line);
    // Appends text up to its first zero byte, CR LF pairs kept and every other CR and LF
    // written as CR LF. False, text unchanged, when memory runs out.
    bool appendText(QByteArrayView text);
    void clear();

    // The text with CR LF line breaks.
    QByteArray text() const;

    // The lines are the pieces between line breaks: an empty text has one empty line, and a
    // text that ends with a line break an empty last line.
    qsizetype lineCount() const { return m_pieces.empty() ? 1 : m_lineCount; }
    LogLine line(qsizetype line) const;
    // The bytes of all lines together, line breaks not counted.
    qsizetype byteCount() const { return m_textSize; }
    // Where the line starts among the bytes of all lines.
    qsizetype lineStart(qsizetype line) const;

    struct Piece
    {
        qsizetype firstLine;
        qsizetype byteBase;  // where its bytes start in the store
        qsizetype textBase;  // where its first line starts among the bytes of all lines
        qsizetype indexBase; // its lines' first entry in the line index
        qsizetype hexLast;   // for a hex piece the bytes of its last line, else 0
        bool isHex() const { return hexLast > 0; }
    };
    // None while the text is empty; the lines of a piece end where the next one's begin.
    qsizetype pieceCount() const { return m_pieces.size(); }
    const Piece &piece(qsizetype piece) const { return m_pieces[piece]; }
    qsizetype pieceEnd(qsizetype piece) const;
    qsizetype pieceOf(qsizetype line) const;
    // The bytes a piece keeps: a text piece's lines one after another, a hex piece's lines'
    // bytes. They stay as they are while the store grows, but may move.
    QByteArrayView pieceBytes(qsizetype piece) const;

    // A text piece holds at most this many bytes and lines together before its last line,
    // so that every offset within it fits in four bytes.
    static constexpr qsizetype PieceLimit = 0xFFFFFFFF;

private:
    friend class LogSnapshot;

    bool reserve(qsizetype bytes);
    // Makes the empty text's one line a line of the store.
    void materialize();
    // Writes text, reserved beforehand, by the append rule.
    void write(QByteArrayView text);
    void appendToLastLine(const char *bytes, qsizetype size);
    void startTextLine();
    void startHexLine(const char *bytes, qsizetype size);
    // Takes the last line, which must be an empty text line, away.
    void dropEmptyLastLine();
    // Turns a last line that is hex into a text line of the same text.
    void makeLastLineText();

    LogBuffer<char> m_bytes;
    LogBuffer<quint32> m_starts;
    LogBuffer<Piece> m_pieces;
    qsizetype m_lineCount = 0;
    qsizetype m_textSize = 0;
    // The snapshots being read on other threads, added and removed on the store's own: every
    // change of the store and every read of a snapshot hold the lock, as a change may move the
    // memory that the reading looks at.
    std::vector<LogSnapshot *> m_snapshots;
    std::mutex m_lock;
};

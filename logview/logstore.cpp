// SPDX-License-Identifier: MIT
#include "logview/logstore.h"

#include "logview/logsnapshot.h"

#include <algorithm>

namespace {

constexpr char Digits[] = "0123456789ABCDEF";

// Gives a view of the caller's bytes, not a copy.
QByteArrayView upToZero(QByteArrayView text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.first(zero);
}

// Small letters give -1 too: fromHex writes capitals, so a line with small ones kept as bytes
// would read back changed.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The caller passes at most HexLineBytes bytes, the room m_text has. m_stored stays null, which
// makes data() point at the line's own text.
LogLine LogLine::fromHex(QByteArrayView bytes)
{
    LogLine line;
    char *out = line.m_text.data();
    for (const char byte : bytes) {
        // Where char is signed, a byte from 0x80 up would shift to a negative index. Unsigned,
        // 0xF0 gives 15 and 0, written as "F0 ".
        const auto value = static_cast<unsigned char>(byte);
        *out++ = Digits[value >> 4];
        *out++ = Digits[value & 0x0F];
        *out++ = ' ';
    }
    line.m_size = out - line.m_text.data();
    return line;
}

// Accepts only what fromHex would write, the space after the last byte included: "0D 0A " gives
// count 2 and the bytes 0x0D and 0x0A, while "0D 0A" stays text. On false, count and bytes may
// already be partly filled.
bool LogLine::parseHex(QByteArrayView line, std::array<char, LogView::HexLineBytes> &bytes,
                       qsizetype &count)
{
    const qsizetype size = line.size();
    if (size == 0 || size > HexLineChars || size % LogView::HexCharsPerByte != 0)
        return false;
    count = size / LogView::HexCharsPerByte;
    for (qsizetype i = 0; i < count; ++i) {
        const int high = digitValue(line[3 * i]);
        const int low = digitValue(line[3 * i + 1]);
        if (high < 0 || low < 0 || line[3 * i + 2] != ' ')
            return false;
        bytes[i] = char(high << 4 | low);
    }
    return true;
}

// Called before any change, so that a failure leaves the text as it was. The bound on lines is
// reached when addLine writes n line breaks into an empty store: materialize starts one line,
// write n and addLine one more, n + 2.
bool LogStore::reserve(qsizetype bytes)
{
    // Every byte may become a line break, and addLine adds one of its own; a hex last line
    // turned to text takes three bytes for one.
    const qsizetype lines = bytes + 2;
    return m_bytes.reserve(bytes + LogLine::HexLineChars) && m_starts.reserve(lines) &&
           m_pieces.reserve(lines);
}

// The steps that write look at m_pieces.back(), so the one line that lineCount() reports for an
// empty store has to exist first.
void LogStore::materialize()
{
    if (m_pieces.empty()) {
        m_lineCount = 0;
        startTextLine();
    }
}

void LogStore::appendToLastLine(const char *bytes, qsizetype size)
{
    m_bytes.append(bytes, size);
    m_textSize += size;
}

void LogStore::startTextLine()
{
    const qsizetype at = m_bytes.size();
    if (!m_pieces.empty()) {
        const Piece &last = m_pieces.back();
        const qsizetype offset = at - last.byteBase;
        // A hex piece has no index entries, so a text line never joins it. Lines count towards the
        // limit as well, since empty ones add entries without moving the offset.
        if (!last.isHex() && offset + (m_lineCount - last.firstLine) < PieceLimit) {
            m_starts.push_back(quint32(offset));
            ++m_lineCount;
            return;
        }
    }
    m_pieces.push_back({m_lineCount, at, m_textSize, m_starts.size(), 0});
    m_starts.push_back(0);
    ++m_lineCount;
}

void LogStore::startHexLine(const char *bytes, qsizetype size)
{
    Piece *last = m_pieces.empty() ? nullptr : &m_pieces.back();
    // A hex piece goes on only after a full line, because line() finds its lines at multiples of
    // HexLineBytes; a shorter line ends the piece. A text piece has hexLast 0 and never matches.
    if (last && last->hexLast == LogView::HexLineBytes)
        last->hexLast = size;
    else
        m_pieces.push_back({m_lineCount, m_bytes.size(), m_textSize, m_starts.size(), size});
    m_bytes.append(bytes, size);
    m_textSize += size * LogView::HexCharsPerByte;
    ++m_lineCount;
}

void LogStore::dropEmptyLastLine()
{
    // A piece left without lines must go. In a dump added line by line this brings the hex piece
    // before it back to the end, where startHexLine can continue it.
    if (m_pieces.back().firstLine == m_lineCount - 1)
        m_pieces.truncate(m_pieces.size() - 1);
    m_starts.truncate(m_starts.size() - 1);
    --m_lineCount;
}

void LogStore::makeLastLineText()
{
    Piece &last = m_pieces.back();
    if (!last.isHex())
        return;
    const qsizetype size = last.hexLast;
    // Made before m_bytes is cut below, as it is read from the very bytes that are cut off.
    const LogLine text =
        LogLine::fromHex(QByteArrayView(m_bytes.data() + m_bytes.size() - size, size));
    // The lines before the last in a hex piece are full, so what remains ends in a full line. No
    // index entry is removed, as hex lines have none.
    if (last.firstLine == m_lineCount - 1)
        m_pieces.truncate(m_pieces.size() - 1);
    else
        last.hexLast = LogView::HexLineBytes;
    m_bytes.truncate(m_bytes.size() - size);
    m_textSize -= text.size();
    --m_lineCount;
    startTextLine();
    appendToLastLine(text.data(), text.size());
}

// Text continues the last line, so a hex one is turned into text first. Runs between breaks are
// appended whole: in an empty store "a\r\nb\rc" leaves the lines a, b and c, the LF after the
// first CR being skipped.
void LogStore::write(QByteArrayView text)
{
    makeLastLineText();
    const char *data = text.data();
    const qsizetype size = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        appendToLastLine(data + run, i - run);
        startTextLine();
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        run = i + 1;
    }
    appendToLastLine(data + run, size - run);
}

bool LogStore::addLine(QByteArrayView line)
{
    const std::lock_guard guard(m_lock);
    line = upToZero(line);
    if (!reserve(line.size()))
        return false;
    materialize();
    // An empty last line is a text line, since a hex line has at least one byte; dropEmptyLastLine
    // relies on that.
    const bool onOwnLine = this->line(m_lineCount - 1).isEmpty();
    std::array<char, LogView::HexLineBytes> bytes;
    qsizetype count = 0;
    if (LogLine::parseHex(line, bytes, count)) {
        // A hex dump's line keeps its bytes; the empty line it goes on is taken by it.
        if (onOwnLine)
            dropEmptyLastLine();
        startHexLine(bytes.data(), count);
        // The text ends with a line break again, so the next addLine finds an empty line to take.
        if (onOwnLine)
            startTextLine();
        return true;
    }
    if (onOwnLine) {
        write(line);
        startTextLine();
    } else {
        startTextLine();
        write(line);
    }
    return true;
}

bool LogStore::appendText(QByteArrayView text)
{
    const std::lock_guard guard(m_lock);
    text = upToZero(text);
    if (!reserve(text.size()))
        return false;
    materialize();
    write(text);
    return true;
}

void LogStore::clear()
{
    const std::lock_guard guard(m_lock);
    // The snapshots being read keep the text they were taken of: those taken since the last
    // clear share this text's memory; those taken before have theirs already.
    std::shared_ptr<LogStore> kept;
    for (LogSnapshot *snapshot : m_snapshots) {
        if (snapshot->m_kept)
            continue;
        // The buffers are moved out once, for the first snapshot that needs them; the others share
        // the same store.
        if (!kept) {
            kept = std::make_shared<LogStore>();
            kept->m_bytes = std::move(m_bytes);
            kept->m_starts = std::move(m_starts);
            kept->m_pieces = std::move(m_pieces);
            kept->m_lineCount = m_lineCount;
            kept->m_textSize = m_textSize;
        }
        snapshot->m_kept = kept;
    }
    m_bytes.release();
    m_starts.release();
    m_pieces.release();
    m_lineCount = 0;
    m_textSize = 0;
}

qsizetype LogStore::pieceEnd(qsizetype piece) const
{
    return piece + 1 < m_pieces.size() ? m_pieces[piece + 1].firstLine : m_lineCount;
}

QByteArrayView LogStore::pieceBytes(qsizetype piece) const
{
    const qsizetype begin = m_pieces[piece].byteBase;
    const qsizetype end =
        piece + 1 < m_pieces.size() ? m_pieces[piece + 1].byteBase : m_bytes.size();
    return QByteArrayView(m_bytes.data() + begin, end - begin);
}

qsizetype LogStore::pieceOf(qsizetype line) const
{
    // Most look-ups are near the end, where the log grows.
    if (m_pieces.back().firstLine <= line)
        return m_pieces.size() - 1;
    const auto after =
        std::upper_bound(m_pieces.begin(), m_pieces.end(), line,
                         [](qsizetype l, const Piece &p) { return l < p.firstLine; });
    return after - m_pieces.begin() - 1;
}

LogLine LogStore::line(qsizetype line) const
{
    if (m_pieces.empty())
        return {};
    const qsizetype index = pieceOf(line);
    const Piece &piece = m_pieces[index];
    const qsizetype nth = line - piece.firstLine;
    const bool last = line + 1 == pieceEnd(index);
    if (piece.isHex()) {
        const qsizetype size = last ? piece.hexLast : LogView::HexLineBytes;
        return LogLine::fromHex(
            QByteArrayView(m_bytes.data() + piece.byteBase + nth * LogView::HexLineBytes, size));
    }
    const qsizetype start = m_starts[piece.indexBase + nth];
    const QByteArrayView bytes = pieceBytes(index);
    // Offsets count from their own piece, so the index entry after a piece's last line cannot end
    // it; the piece's bytes do.
    const qsizetype end = !last ? m_starts[piece.indexBase + nth + 1] : bytes.size();
    return LogLine(bytes.sliced(start, end - start));
}

// Counts characters of text, so a full hex line takes HexLineChars here, not the fewer bytes it is
// kept in.
qsizetype LogStore::lineStart(qsizetype line) const
{
    if (m_pieces.empty())
        return 0;
    const Piece &piece = m_pieces[pieceOf(line)];
    const qsizetype nth = line - piece.firstLine;
    if (piece.isHex())
        return piece.textBase + nth * LogLine::HexLineChars;
    return piece.textBase + m_starts[piece.indexBase + nth];
}

QByteArray LogStore::text() const
{
    QByteArray text;
    text.reserve(m_textSize + 2 * (lineCount() - 1));
    for (qsizetype line = 0; line < lineCount(); ++line) {
        if (line > 0)
            text.append("\r\n", 2);
        text.append(this->line(line).view());
    }
    return text;
}

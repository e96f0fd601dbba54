// SPDX-License-Identifier: MIT
#include "logview/logsearch.h"

#include "logview/cp1251.h"
#include "logview/logstore.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bytes of text, or the lines of hex, searched between two looks at the clock: well under
// a millisecond's worth at the speed the search goes.
constexpr qsizetype ChunkBytes = 1 << 18;
// Counted in lines, not bytes, because the text of each hex line has to be made before it can be
// searched.
constexpr qsizetype ChunkHexLines = 2048;

// The value of a digit as the folded text shows it, or -1.
int digitValue(unsigned char folded)
{
    if (folded >= '0' && folded <= '9')
        return folded - '0';
    if (folded >= 'a' && folded <= 'f')
        return folded - 'a' + 10;
    return -1;
}

} // namespace

LogSearch::HexPhase LogSearch::hexPhase(QByteArrayView pattern, qsizetype phase)
{
    HexPhase wanted;
    const qsizetype places = phase + pattern.size();
    wanted.bytes = (places + LogView::HexCharsPerByte - 1) / LogView::HexCharsPerByte;
    if (pattern.isEmpty() || wanted.bytes > LogView::HexLineBytes)
        return wanted;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const qsizetype place = phase + i;
        const qsizetype byte = place / LogView::HexCharsPerByte;
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (place % LogView::HexCharsPerByte == 2) {
            if (c != ' ')
                return wanted;
            continue;
        }
        const int digit = digitValue(c);
        if (digit < 0)
            return wanted;
        const int shift = place % LogView::HexCharsPerByte == 0 ? 4 : 0;
        wanted.mask[byte] |= static_cast<unsigned char>(0x0F << shift);
        wanted.value[byte] |= static_cast<unsigned char>(digit << shift);
    }
    wanted.possible = true;
    return wanted;
}

LogSearch::LogSearch(std::shared_ptr<LogDocument> document) : m_document(std::move(document))
{
    // From here on the document tells of its changes through the listener methods, until the
    // destructor detaches.
    m_document->attach(*this);
}

LogSearch::~LogSearch()
{
    m_document->detach(*this);
}

const std::array<unsigned char, 256> &LogSearch::foldTable()
{
    // Each letter's small form as the code page has it, Latin, Cyrillic and the rest alike.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> folded{};
        for (int byte = 0; byte < 256; ++byte) {
            folded[byte] = static_cast<unsigned char>(byte);
            const QChar character = Cp1251::copyChar(static_cast<unsigned char>(byte));
            // A character whose small form is not in the code page leaves the byte folding to
            // itself, as set above.
            if (const auto small = Cp1251::fromUnicode(character.toLower()))
                folded[byte] = *small;
        }
        return folded;
    }();
    return table;
}

void LogSearch::setPattern(QByteArrayView pattern)
{
    m_pattern.resize(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i)
        m_pattern[i] = char(fold(static_cast<unsigned char>(pattern[i])));
    // Each letter of the code page has one other case, or none.
    const auto cases = [&](qsizetype i, std::array<unsigned char, 2> &bytes) {
        int count = 0;
        for (int byte = 0; byte < 256; ++byte) {
            if (i < m_pattern.size() && fold(byte) == static_cast<unsigned char>(m_pattern[i])) {
                if (count < 2)
                    bytes[count] = static_cast<unsigned char>(byte);
                ++count;
            }
        }
        if (count == 1)
            bytes[1] = bytes[0];
        return count <= 2;
    };
    m_twoCases = m_pattern.size() >= 2 && cases(0, m_first) && cases(1, m_second);
    for (qsizetype phase = 0; phase < LogView::HexCharsPerByte; ++phase)
        m_hexPhases[phase] = hexPhase(m_pattern, phase);
    restart();
}

void LogSearch::restart()
{
    // The pattern stays, so after the log is emptied the same search goes on with the text that
    // comes next.
    m_matches.clear();
    m_count = 0;
    m_next = {};
}

bool LogSearch::caughtUp() const
{
    if (m_pattern.isEmpty())
        return true;
    const LogStore &store = m_document->store();
    const qsizetype last = store.lineCount() - 1;
    // Done once the pattern no longer fits behind m_next in the last line. With 3 bytes to find in
    // a last line of 10, lineDone() leaves column 8, and 8 + 3 > 10; one byte more in the line and
    // the search has work again.
    return m_next.line == last && m_next.column + m_pattern.size() > store.line(last).size();
}

bool LogSearch::searchUntil(Clock::time_point deadline)
{
    // A chunk at least, however near the deadline: each call gets on.
    const LogStore &store = m_document->store();
    while (!caughtUp()) {
        // Looked up anew each round: a chunk may end inside a piece or carry m_next into the
        // following one.
        const qsizetype piece = store.pieceOf(m_next.line);
        if (store.piece(piece).isHex())
            searchHexPiece(piece);
        else
            searchTextPiece(piece);
        if (Clock::now() >= deadline)
            return caughtUp();
    }
    return true;
}

void LogSearch::searchTextPiece(qsizetype index)
{
    const LogStore &store = m_document->store();
    const LogStore::Piece &piece = store.piece(index);
    const QByteArrayView bytes = store.pieceBytes(index);
    const qsizetype lastLine = store.pieceEnd(index) - 1;
    const auto startOf = [&](qsizetype line) {
        return line > lastLine ? bytes.size() : store.lineStart(line) - piece.textBase;
    };
    // The last line from low on that starts at or before offset.
    const auto lineAt = [&](qsizetype low, qsizetype offset) {
        qsizetype high = lastLine;
        while (low < high) {
            const qsizetype middle = low + (high - low + 1) / 2;
            if (startOf(middle) <= offset)
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    const qsizetype begin = startOf(m_next.line) + m_next.column;
    // Whole lines, as far as the chunk reaches; a line far longer than a chunk is cut, so
    // that a slice never waits for the whole of it.
    const qsizetype endLine =
        bytes.size() - begin > ChunkBytes ? lineAt(m_next.line, begin + ChunkBytes) : lastLine;
    const qsizetype end = startOf(endLine + 1);
    const qsizetype stop = end - begin > 2 * ChunkBytes ? begin + ChunkBytes : end;

    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *pattern = reinterpret_cast<const unsigned char *>(m_pattern.constData());
    const qsizetype size = m_pattern.size();
    const std::array<unsigned char, 256> &folded = foldTable();
    qsizetype line = m_next.line;
    qsizetype lineBegin = startOf(line);
    qsizetype lineEnd = startOf(line + 1);
    // A match starts before the stop, and may end after it.
    const auto check = [&](qsizetype at) {
        if (at >= stop || at + size > end)
            return;
        qsizetype i = 0;
        while (i < size && folded[data[at + i]] == pattern[i])
            ++i;
        if (i < size)
            return;
        if (at >= lineEnd) {
            // Matches mostly come a few lines apart: the next lines first, then a search.
            qsizetype next = line + 1;
            for (int step = 0; step < 8 && next < lastLine && startOf(next + 1) <= at; ++step)
                ++next;
            line = next < lastLine && startOf(next + 1) <= at ? lineAt(next, at) : next;
            lineBegin = startOf(line);
            lineEnd = startOf(line + 1);
        }
        // The store keeps no line breaks: a match must not run into the next line.
        if (at + size <= lineEnd)
            found(line, at - lineBegin);
    };
    qsizetype at = begin;
#if defined(__SSE2__)
    // Sixteen places at a time: where the first byte and the one after it may begin a match.
    if (m_twoCases) {
        const __m128i first0 = _mm_set1_epi8(char(m_first[0]));
        const __m128i first1 = _mm_set1_epi8(char(m_first[1]));
        const __m128i second0 = _mm_set1_epi8(char(m_second[0]));
        const __m128i second1 = _mm_set1_epi8(char(m_second[1]));
        for (; at < stop && at + 17 <= end; at += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 1));
            const __m128i hits = _mm_and_si128(
                _mm_or_si128(_mm_cmpeq_epi8(here, first0), _mm_cmpeq_epi8(here, first1)),
                _mm_or_si128(_mm_cmpeq_epi8(next, second0), _mm_cmpeq_epi8(next, second1)));
            for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
                check(at + __builtin_ctz(mask));
        }
    }
#endif
    for (; at < stop && at + size <= end; ++at) {
        if (folded[data[at]] == pattern[0])
            check(at);
    }
    if (stop < end)
        m_next = {endLine, stop - startOf(endLine)};
    else
        lineDone(endLine, end - startOf(endLine));
}

void LogSearch::searchHexPiece(qsizetype index)
{
    const LogStore &store = m_document->store();
    const LogStore::Piece &piece = store.piece(index);
    const auto *bytes = reinterpret_cast<const unsigned char *>(store.pieceBytes(index).data());
    const qsizetype pieceEnd = store.pieceEnd(index);
    const qsizetype end = qMin(pieceEnd, m_next.line + ChunkHexLines);
    qsizetype count = 0;
    for (qsizetype line = m_next.line; line < end; ++line) {
        count = line + 1 == pieceEnd ? piece.hexLast : LogView::HexLineBytes;
        searchHexLine(line, bytes + (line - piece.firstLine) * LogView::HexLineBytes, count,
                      line == m_next.line ? m_next.column : 0);
    }
    lineDone(end - 1, count * LogView::HexCharsPerByte);
}

void LogSearch::searchHexLine(qsizetype line, const unsigned char *bytes, qsizetype count,
                              qsizetype from)
{
    // For each place a match may start at, the bytes whose first wanted one fits.
    std::array<unsigned, LogView::HexCharsPerByte> starts{};
    unsigned any = 0;
    for (qsizetype phase = 0; phase < LogView::HexCharsPerByte; ++phase) {
        const HexPhase &wanted = m_hexPhases[phase];
        if (!wanted.possible || wanted.bytes > count)
            continue;
        unsigned fits = 0;
#if defined(__SSE2__)
        if (count == LogView::HexLineBytes) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
            const __m128i masked = _mm_and_si128(here, _mm_set1_epi8(char(wanted.mask[0])));
            fits = unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(masked, _mm_set1_epi8(char(wanted.value[0])))));
        } else
#endif
        {
            for (qsizetype at = 0; at < count; ++at) {
                if ((bytes[at] & wanted.mask[0]) == wanted.value[0])
                    fits |= 1u << at;
            }
        }
        // The match must end within the line.
        starts[phase] = fits & ((1u << (count - wanted.bytes + 1)) - 1);
        any |= starts[phase];
    }
    // In the order of the columns: by byte, then by place within it.
    for (; any != 0; any &= any - 1) {
        const int at = __builtin_ctz(any);
        for (qsizetype phase = 0; phase < LogView::HexCharsPerByte; ++phase) {
            const qsizetype column = at * LogView::HexCharsPerByte + phase;
            if (!(starts[phase] >> at & 1) || column < from)
                continue;
            const HexPhase &wanted = m_hexPhases[phase];
            qsizetype i = 1;
            while (i < wanted.bytes && (bytes[at + i] & wanted.mask[i]) == wanted.value[i])
                ++i;
            if (i == wanted.bytes)
                found(line, column);
        }
    }
}

void LogSearch::lineDone(qsizetype line, qsizetype size)
{
    // The log's last line may still grow: its next match may start where one could not fit.
    if (line + 1 < m_document->store().lineCount()) {
        m_next = {line + 1, 0};
        return;
    }
    // With a pattern of 4 and a last line of 10 bytes, places 0 to 6 have been tried and column 7
    // is next. A line of 2 bytes would give -1, so the column reached before is the lower limit.
    const qsizetype from = m_next.line == line ? m_next.column : 0;
    m_next = {line, qMax(from, size - m_pattern.size() + 1)};
}

void LogSearch::found(qsizetype line, qsizetype column)
{
    ++m_count;
    if (qsizetype(m_matches.size()) < KeptMatches)
        m_matches.push_back({line, column});
}

qsizetype LogSearch::firstFrom(LogPosition position) const
{
    // The binary search relies on matches being added in the order of the log.
    return std::lower_bound(m_matches.begin(), m_matches.end(), position) - m_matches.begin();
}

void LogSearch::grown()
{
    // Searches nothing itself: m_next stays, and the next searchUntil() carries on from there.
    emit logChanged();
}

void LogSearch::cleared()
{
    // The matches are dropped by emptied(), not here.
    emit logChanged();
}

// SPDX-License-Identifier: MIT
#include "logview/logsnapshot.h"

#include "logview/logstore.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

constexpr char LineBreak[] = "\r\n";
constexpr qsizetype LineBreakSize = 2;

} // namespace

// Even an empty log has one empty line, so the last line's index is valid and both ends become {0,
// 0}.
LogSnapshot::LogSnapshot(LogStore &store)
    : LogSnapshot(store, {}, {store.lineCount() - 1, store.line(store.lineCount() - 1).size()})
{
}

// The ends are kept as line and column, not as pointers, because a growing store may move its
// memory.
LogSnapshot::LogSnapshot(LogStore &store, LogPosition from, LogPosition to)
    : m_live(store), m_firstColumn(from.column), m_lastLine(to.line), m_lastLineSize(to.column),
      m_nextLine(from.line)
{
    const std::lock_guard guard(store.m_lock);
    store.m_snapshots.push_back(this);
    // Only the first and last lines are cut. With lines "abc" and "de", from {0, 1} to {1, 2}: 3 +
    // 2 - 0 - 1 + 2 * 1 = 6, the size of "bc", CR LF and "de".
    m_size = store.lineStart(to.line) + to.column - store.lineStart(from.line) - from.column +
             LineBreakSize * (to.line - from.line);
}

LogSnapshot::~LogSnapshot()
{
    // The list of snapshots is the live store's, so its lock is the one to hold even when m_kept
    // is set.
    const std::lock_guard guard(m_live.m_lock);
    std::erase(m_live.m_snapshots, this);
}

bool LogSnapshot::read(QByteArray &out, qsizetype bytes)
{
    if (m_nextLine > m_lastLine)
        return false;
    // Held only for the copy: the store's thread waits for it before it changes the store.
    const std::lock_guard guard(m_live.m_lock);
    // Chosen under the lock, as a clear on the store's thread may set m_kept between two reads.
    const LogStore &store = m_kept ? *m_kept : m_live;
    const qsizetype until = out.size() + bytes;
    while (m_nextLine <= m_lastLine && out.size() < until) {
        // An empty store has one line but no piece to look it up in.
        if (store.pieceCount() == 0 || store.piece(store.pieceOf(m_nextLine)).isHex())
            readLine(store, out);
        else
            readTextLines(store, out, until);
    }
    return true;
}

void LogSnapshot::readLine(const LogStore &store, QByteArray &out)
{
    const LogLine line = store.line(m_nextLine);
    QByteArrayView text = line.view();
    // The log may have added to this line since. It is cut before it is sliced, as both columns
    // count from the line's start.
    if (m_nextLine == m_lastLine)
        text = text.first(m_lastLineSize);
    // Only the first line starts past its beginning.
    out.append(text.sliced(std::exchange(m_firstColumn, 0)));
    if (m_nextLine < m_lastLine)
        out.append(LineBreak, LineBreakSize);
    ++m_nextLine;
}

void LogSnapshot::readTextLines(const LogStore &store, QByteArray &out, qsizetype until)
{
    // A text piece keeps its lines' bytes one after another: as many lines as fit are
    // measured, then copied, without a look-up of each.
    const qsizetype index = store.pieceOf(m_nextLine);
    const LogStore::Piece &piece = store.piece(index);
    const qsizetype pieceEnd = store.pieceEnd(index);
    const char *bytes = store.pieceBytes(index).data();
    const qsizetype pieceSize = store.pieceBytes(index).size();
    const quint32 *starts = store.m_starts.data() + piece.indexBase;
    const auto lineStart = [&](qsizetype line) {
        return qsizetype(starts[line - piece.firstLine]);
    };
    // The piece's last line has no next entry in the index and ends where the piece's bytes do.
    const auto lineEnd = [&](qsizetype line) {
        return line + 1 < pieceEnd ? lineStart(line + 1) : pieceSize;
    };
    const qsizetype end = qMin(pieceEnd, m_lastLine + 1);
    qsizetype last = m_nextLine;
    qsizetype most = 0;
    // The limit is tested before a line is added, so at least one is taken and the loop in read
    // moves on. The sum is an upper bound: it counts the first and last lines whole and a break
    // after the last.
    for (; last < end && out.size() + most < until; ++last)
        most += lineEnd(last) - lineStart(last) + LineBreakSize;
    const qsizetype at = out.size();
    out.resize(at + most);
    char *to = out.data() + at;
    for (; m_nextLine < last; ++m_nextLine) {
        const qsizetype begin = lineStart(m_nextLine) + std::exchange(m_firstColumn, 0);
        const qsizetype stop =
            m_nextLine == m_lastLine ? lineStart(m_nextLine) + m_lastLineSize : lineEnd(m_nextLine);
        to = std::copy(bytes + begin, bytes + stop, to);
        if (m_nextLine < m_lastLine)
            to = std::copy(LineBreak, LineBreak + LineBreakSize, to);
    }
    // Drops the room that was measured but not written.
    out.resize(to - out.data());
}

// SPDX-License-Identifier: MIT
#include "logview/logsnapshot.h"

#include "logview/logstore.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr char LineBreak[] = "\r\n";
constexpr qsizetype LineBreakSize = 2;

} // namespace

LogSnapshot::LogSnapshot(LogStore &store)
    : LogSnapshot(store, {}, {store.lineCount() - 1, store.line(store.lineCount() - 1).size()})
{
}

LogSnapshot::LogSnapshot(LogStore &store, LogPosition from, LogPosition to)
    : m_live(store), m_firstColumn(from.column), m_lastLine(to.line), m_lastLineSize(to.column),
      m_nextLine(from.line)
{
    const std::lock_guard guard(store.m_lock);
    store.m_snapshots.push_back(this);
    m_size = store.lineStart(to.line) + to.column - store.lineStart(from.line) - from.column +
             LineBreakSize * (to.line - from.line);
}

LogSnapshot::~LogSnapshot()
{
    const std::lock_guard guard(m_live.m_lock);
    std::erase(m_live.m_snapshots, this);
}

bool LogSnapshot::read(QByteArray &out, qsizetype bytes)
{
    if (m_nextLine > m_lastLine)
        return false;
    // Held only for the copy: the store's thread waits for it before it changes the store.
    const std::lock_guard guard(m_live.m_lock);
    const LogStore &store = m_kept ? *m_kept : m_live;
    const qsizetype until = out.size() + bytes;
    while (m_nextLine <= m_lastLine && out.size() < until) {
        const LogLine line = store.line(m_nextLine);
        QByteArrayView text = line.view();
        if (m_nextLine == m_lastLine)
            text = text.first(m_lastLineSize);
        // Only the first line starts past its beginning.
        text = text.sliced(std::exchange(m_firstColumn, 0));
        out.append(text);
        if (m_nextLine < m_lastLine)
            out.append(LineBreak, LineBreakSize);
        ++m_nextLine;
    }
    return true;
}

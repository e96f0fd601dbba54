// SPDX-License-Identifier: MIT
#include "logview/logsnapshot.h"

#include "logview/logstore.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr char LineBreak[] = "\r\n";
// Without the zero that ends the array.
constexpr qsizetype LineBreakSize = 2;

} // namespace

LogSnapshot::LogSnapshot(LogStore &store) : m_live(store)
{
    const std::lock_guard guard(store.m_lock);
    store.m_snapshots.push_back(this);
    m_lastLine = store.lineCount() - 1;
    m_lastLineSize = store.line(m_lastLine).size();
    // A break follows each line but the last: three lines add 2 * 2 = 4 bytes.
    m_size = store.byteCount() + LineBreakSize * m_lastLine;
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
    // Chosen under the lock, because a clear on the store's thread sets m_kept.
    const LogStore &store = m_kept ? *m_kept : m_live;
    // Checked between lines only, so the last one added may go past it.
    const qsizetype until = out.size() + bytes;
    while (m_nextLine < m_lastLine && out.size() < until) {
        const LogLine line = store.line(m_nextLine++);
        out.append(line.view());
        out.append(LineBreak, LineBreakSize);
    }
    if (m_nextLine == m_lastLine && out.size() < until) {
        const LogLine line = store.line(m_nextLine++);
        // The line may have grown since the snapshot was taken; only the bytes it had then belong
        // to the text.
        out.append(line.view().first(m_lastLineSize));
    }
    return true;
}

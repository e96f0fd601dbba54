// SPDX-License-Identifier: MIT
#include "logview/logdocument.h"

#include <algorithm>

bool LogDocument::reserve(qsizetype bytes)
{
    return std::all_of(m_listeners.begin(), m_listeners.end(),
                       [&](Listener *listener) { return listener->reserve(bytes); });
}

void LogDocument::grown()
{
    for (Listener *listener : m_listeners)
        listener->grown();
}

bool LogDocument::addLine(QByteArrayView line)
{
    // addLine adds a line break of its own.
    if (!reserve(line.size() + 1) || !m_store.addLine(line))
        return false;
    grown();
    return true;
}

bool LogDocument::appendText(QByteArrayView text)
{
    if (!reserve(text.size()) || !m_store.appendText(text))
        return false;
    grown();
    return true;
}

void LogDocument::clear()
{
    for (Listener *listener : m_listeners)
        listener->clearing();
    m_store.clear();
    for (Listener *listener : m_listeners)
        listener->emptied();
    // What a view tells of its emptied selection may close another view: each is asked only
    // while it is still there.
    const std::vector<Listener *> listeners = m_listeners;
    for (Listener *listener : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->cleared();
    }
}

void LogDocument::endBatch()
{
    if (--m_batchDepth > 0)
        return;
    for (Listener *listener : m_listeners)
        listener->batchEnded();
}

void LogDocument::attach(Listener &listener)
{
    m_listeners.push_back(&listener);
}

void LogDocument::detach(Listener &listener)
{
    std::erase(m_listeners, &listener);
}

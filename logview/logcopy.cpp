// SPDX-License-Identifier: MIT
#include "logview/logcopy.h"

#include "logview/logutf8.h"

#include <QStringList>

namespace {

// Qt's X11 clipboard serves text/plain (as UTF8_STRING) and the charset form through data(),
// bytes without a QString; so does Wayland's for the charset form, while its text/plain goes
// through text().
const QStringList &textFormats()
{
    static const QStringList formats{QStringLiteral("text/plain"),
                                     QStringLiteral("text/plain;charset=utf-8")};
    return formats;
}

} // namespace

LogCopy::LogCopy(LogStore &store, LogPosition from, LogPosition to)
    : m_snapshot(std::in_place, store, from, to), m_thread([this] { run(); })
{
}

LogCopy::~LogCopy()
{
    m_givenUp = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LogCopy::run()
{
    QByteArray text;
    // The text is at least the snapshot's bytes without their CRs; growing past that moves
    // nothing, as the buffer is remapped.
    text.reserve(m_snapshot->size());
    QByteArray chunk;
    while (!m_givenUp) {
        chunk.clear();
        if (!m_snapshot->read(chunk, LogSnapshot::ReadSize))
            break;
        LogUtf8::append(chunk, LogUtf8::Form::Copied, text);
    }
    // The snapshot goes at once, and with it whatever of a cleared log it kept.
    m_snapshot.reset();
    if (m_givenUp)
        text = QByteArray();
    text.squeeze();
    const std::lock_guard guard(m_lock);
    m_text = std::move(text);
    m_done = true;
    m_made.notify_all();
}

QByteArray LogCopy::utf8()
{
    std::unique_lock guard(m_lock);
    m_made.wait(guard, [this] { return m_done; });
    return m_text;
}

void LogCopy::finish(std::chrono::milliseconds grace)
{
    {
        std::unique_lock guard(m_lock);
        if (!m_made.wait_for(guard, grace, [this] { return m_done; }))
            m_givenUp = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}

QStringList LogCopyData::formats() const
{
    return textFormats();
}

bool LogCopyData::hasFormat(const QString &mimeType) const
{
    return textFormats().contains(mimeType);
}

QVariant LogCopyData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return {};
    const QByteArray text = m_copy->utf8();
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(text);
    return text;
}

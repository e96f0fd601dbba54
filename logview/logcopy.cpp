// SPDX-License-Identifier: MIT
#include "logview/logcopy.h"

#include "logview/logtext.h"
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
{
    // Parts of a megabyte at least, on as many threads as the machine runs at once, at most
    // eight: beyond that they wait for each other at the store's lock.
    constexpr qsizetype PartLeast = 1 << 20;
    constexpr qsizetype PartsMost = 8;
    const qsizetype begin = LogText::offsetOf(store, from);
    const qsizetype length = LogText::offsetOf(store, to) - begin;
    const qsizetype parts = qBound<qsizetype>(
        1, qMin<qsizetype>(length / PartLeast, std::thread::hardware_concurrency()), PartsMost);
    LogPosition partFrom = from;
    for (qsizetype i = 1; i <= parts; ++i) {
        const LogPosition partTo =
            i == parts ? to : LogText::positionOf(store, begin + length * i / parts);
        m_parts.push_back(std::make_unique<Part>(store, partFrom, partTo));
        partFrom = partTo;
    }
    m_thread = std::thread([this] { run(); });
}

LogCopy::~LogCopy()
{
    m_givenUp = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LogCopy::forEachPart(void (LogCopy::*job)(Part &))
{
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_parts.size(); ++i)
        threads.emplace_back([this, job, i] { (this->*job)(*m_parts[i]); });
    (this->*job)(*m_parts.front());
    for (std::thread &thread : threads)
        thread.join();
}

void LogCopy::measure(Part &part)
{
    QByteArray chunk;
    while (!m_givenUp && part.measured->read(chunk, LogSnapshot::ReadSize)) {
        part.size += LogUtf8::size(chunk, LogUtf8::Form::Copied);
        chunk.clear();
    }
    part.measured.reset();
}

void LogCopy::write(Part &part)
{
    char *to = part.to;
    QByteArray chunk;
    while (!m_givenUp && part.written->read(chunk, LogSnapshot::ReadSize)) {
        to = LogUtf8::write(chunk, LogUtf8::Form::Copied, to);
        chunk.clear();
    }
    part.written.reset();
}

void LogCopy::run()
{
    forEachPart(&LogCopy::measure);
    qsizetype size = 0;
    for (const std::unique_ptr<Part> &part : m_parts)
        size += part->size;
    if (!m_givenUp) {
        try {
            m_writing = QByteArray(size, Qt::Uninitialized);
        } catch (const std::bad_alloc &) {
            m_givenUp = true;
        }
    }
    if (!m_givenUp) {
        char *to = m_writing.data();
        for (const std::unique_ptr<Part> &part : m_parts) {
            part->to = to;
            to += part->size;
        }
        forEachPart(&LogCopy::write);
    }
    // The snapshots go at once, and with them whatever of a cleared log they kept.
    m_parts.clear();
    QByteArray text = m_givenUp ? QByteArray() : std::move(m_writing);
    m_writing = QByteArray();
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

bool LogCopy::isMade()
{
    const std::lock_guard guard(m_lock);
    return m_done;
}

void LogCopy::finish(std::chrono::steady_clock::time_point until)
{
    {
        std::unique_lock guard(m_lock);
        if (!m_made.wait_until(guard, until, [this] { return m_done; }))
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

// SPDX-License-Identifier: MIT
#include "logview/logspeech.h"

#include "logview/logstore.h"
#include "logview/logtext.h"

#include <QTimerEvent>

namespace {

// A mark repeated this often at an end of a line is a rule, not words.
constexpr qsizetype RuleLength = 4;

QString lineText(const LogStore &store, qsizetype line)
{
    return LogText::text(store, LogPosition{line, 0}, LogPosition{line, store.line(line).size()});
}

} // namespace

void SpeechPacer::linesCame(qsizetype count, const QString &newest)
{
    m_waiting += count;
    m_newest = newest;
}

SpeechPacer::Clock::duration SpeechPacer::speakingTime(qsizetype characters)
{
    return std::chrono::milliseconds(characters * 1000 / CharactersPerSecond);
}

// The later time wins, so a short line read now does not shorten a longer pause already set.
void SpeechPacer::userHears(Clock::time_point now, qsizetype characters)
{
    m_free = qMax(m_free, now + speakingTime(characters) + Gap);
}

std::optional<QString> SpeechPacer::take(Clock::time_point now)
{
    if (m_waiting == 0 || now < m_free)
        return std::nullopt;
    // The count is filled in first: a "%1" in the device's own text would otherwise be taken for
    // its place.
    const QString text =
        m_waiting == 1 ? m_newest : QStringLiteral("Строк: %1. %2").arg(m_waiting).arg(m_newest);
    m_waiting = 0;
    // The count's prefix is paid for too: 24 characters take 4000 ms, and with Gap the next
    // announcement may start 5.5 s from now.
    m_free = now + speakingTime(text.size()) + Gap;
    return text;
}

std::optional<SpeechPacer::Clock::time_point> SpeechPacer::nextTime() const
{
    if (m_waiting == 0)
        return std::nullopt;
    return m_free;
}

// m_free stays, as speech already begun still needs its time.
void SpeechPacer::forget()
{
    m_waiting = 0;
}

LogSpeech::LogSpeech(QObject &receiver, Telling telling, Clock clock)
    : m_receiver(receiver), m_telling(std::move(telling)), m_clock(std::move(clock))
{
}

// "____ 12:30 ____" becomes "12:30", while "wait..." keeps its three dots, fewer than RuleLength.
QString LogSpeech::spokenForm(const QString &line)
{
    QString spoken = line.trimmed();
    const auto runAt = [&](qsizetype from, qsizetype step) {
        qsizetype length = 0;
        for (qsizetype i = from; i >= 0 && i < spoken.size() && spoken[i] == spoken[from];
             i += step)
            ++length;
        return length;
    };
    // Letters and digits are spared, so a value such as "0000" is still read out.
    if (!spoken.isEmpty() && !spoken.front().isLetterOrNumber() && runAt(0, 1) >= RuleLength)
        spoken.remove(0, runAt(0, 1));
    if (!spoken.isEmpty() && !spoken.back().isLetterOrNumber() &&
        runAt(spoken.size() - 1, -1) >= RuleLength)
        spoken.chop(runAt(spoken.size() - 1, -1));
    spoken = spoken.trimmed();
    if (spoken.size() > SpeechPacer::LongestLine)
        spoken = spoken.left(SpeechPacer::LongestLine) + QChar(0x2026);
    return spoken;
}

qsizetype LogSpeech::newestLine(const LogStore &store)
{
    const qsizetype last = store.lineCount() - 1;
    // Steps back over one empty line only, the open one that a final line break leaves; the line
    // before it may be empty too.
    return last > 0 && store.line(last).isEmpty() ? last - 1 : last;
}

void LogSpeech::follow(const LogStore &store, qsizetype line)
{
    if (m_follows)
        m_caret = LogText::offsetOf(store, LogPosition{line, 0});
}

void LogSpeech::presented(const LogStore &store, qsizetype shownFrom, bool hasFocus)
{
    // Moved only once its line has gone: while in view, it is where the screen reader looks.
    if (!m_caret || *m_caret < shownFrom)
        follow(store, newestLine(store));
    // The last line is still open: it is told once it is complete.
    const qsizetype complete = store.lineCount() - 1;
    if (complete <= m_toldLines)
        return;
    // Marked as told before the focus is looked at, so lines that came without it are not
    // announced later.
    const qsizetype from = std::exchange(m_toldLines, complete);
    if (!hasFocus)
        return;
    QString newest;
    qsizetype line = complete;
    while (line > from && newest.isEmpty())
        newest = spokenForm(lineText(store, --line));
    if (newest.isEmpty())
        return;
    m_waitingLine = LogText::offsetOf(store, LogPosition{line, 0});
    m_pacer.linesCame(complete - from, newest);
    announceDue();
}

void LogSpeech::cleared()
{
    // Counting starts again with the emptied log; the old count would keep new lines silent until
    // they passed it.
    m_toldLines = 0;
    m_caret.reset();
    m_follows = true;
    m_pacer.forget();
    m_timer.stop();
}

void LogSpeech::focused(const LogStore &store, const QString &name)
{
    m_toldLines = store.lineCount() - 1;
    m_pacer.forget();
    m_timer.stop();
    // Done before the line is measured, so that the pause is counted for the line a following
    // caret has just moved to.
    follow(store, newestLine(store));
    const qsizetype line = LogText::positionOf(store, caretOffset(store)).line;
    m_pacer.userHears(m_clock(), name.size() + store.line(line).size());
}

qsizetype LogSpeech::caretOffset(const LogStore &store) const
{
    // placeCaret stores its offset unchecked, so it is held to the text's length here.
    if (m_caret)
        return qMin(*m_caret, LogText::length(store));
    return LogText::offsetOf(store, LogPosition{newestLine(store), 0});
}

// Even on the newest line the caret stops following; moveCaretByLines or cleared turns that on
// again.
void LogSpeech::placeCaret(qsizetype offset)
{
    m_caret = offset;
    m_follows = false;
}

void LogSpeech::moveCaretByLines(const LogStore &store, qsizetype lines)
{
    const qsizetype from = LogText::positionOf(store, caretOffset(store)).line;
    const qsizetype newest = newestLine(store);
    const qsizetype to = qBound<qsizetype>(0, from + lines, newest);
    if (to == from)
        return;
    // Back at the newest line the caret goes with the log again.
    m_caret = LogText::offsetOf(store, LogPosition{to, 0});
    m_follows = to == newest;
    m_pacer.userHears(m_clock(), store.line(to).size());
    m_telling.caretMoved(caretOffset(store));
}

bool LogSpeech::isDue(const QTimerEvent &event) const
{
    return event.timerId() == m_timer.timerId();
}

void LogSpeech::announceDue()
{
    // A QBasicTimer repeats until it is stopped; it is started again below only if lines still
    // wait.
    m_timer.stop();
    const SpeechPacer::Clock::time_point now = m_clock();
    if (const std::optional<QString> text = m_pacer.take(now)) {
        // Moved before the announcement, so a callback that asks for the caret finds the line
        // being told.
        if (m_follows)
            m_caret = m_waitingLine;
        m_telling.announce(*text);
    }
    if (const auto next = m_pacer.nextTime()) {
        // Rounded up: if the timer fired a fraction of a millisecond early, take would refuse and
        // another wait would be needed.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        m_timer.start(int(qMax<qint64>(0, wait.count())), &m_receiver);
    }
}

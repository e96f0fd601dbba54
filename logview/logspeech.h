// SPDX-License-Identifier: MIT
// What a screen reader says of the log while it grows, and where its user reads: kept apart
// from the view and made only once assistive technology asks (QAccessible::isActive()).
//
// A screen reader speaks far slower than a device prints, so the new lines are told at the
// pace of speech (SpeechPacer): each announcement may start only once the one before has
// had time to be said, and says the newest complete line, with how many lines came since
// the last one when there were more. A device that prints now and then is heard line by
// line; one that streams is heard every few seconds. docs/screen-readers.md gives the rule
// and the figures behind it.
//
// The reader's caret goes with the log while the user has not moved it away from the newest
// line: to the line just told with each announcement, and to the newest line once its own has
// left the view, never with every frame, so that the screen reader finds it among the lines
// it has just read off the screen. No one is told of those moves (a caret event would end the
// screen reader's own review). The user moves it a line at a time with the arrow keys, which
// send nothing to the device; where the user put it, it stays.
//
// What it tells, it hands to its owner's callbacks; it reads the time from the clock it is
// given, so that its pace can be followed without waiting for it.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

class LogStore;
class QObject;
class QTimerEvent;

class SpeechPacer
{
public:
    using Clock = std::chrono::steady_clock;
    // How many characters of a device line a screen reader says in a second at its default
    // rate (Orca with espeak-ng, which speaks the punctuation of such lines too).
    static constexpr int CharactersPerSecond = 6;
    // The silence left after each announcement, in which the user's own reading is not
    // cut off.
    static constexpr std::chrono::milliseconds Gap{1500};
    // The longest part of a line that an announcement says; the rest is read back.
    static constexpr qsizetype LongestLine = 80;

    // count complete lines came; newest is the last of them that has something to say.
    void linesCame(qsizetype count, const QString &newest);
    // The screen reader says characters of its own at now (the user reads): no
    // announcement cuts that off.
    void userHears(Clock::time_point now, qsizetype characters);
    // The announcement due at now, if any; from then on the pace counts its length.
    std::optional<QString> take(Clock::time_point now);
    // When the lines waiting may be told; nothing when none wait.
    std::optional<Clock::time_point> nextTime() const;
    // Forgets the lines that wait, as after the log was cleared.
    void forget();

    static Clock::duration speakingTime(qsizetype characters);

private:
    qsizetype m_waiting = 0;
    QString m_newest;
    Clock::time_point m_free{};
};

class LogSpeech
{
public:
    using Clock = std::function<SpeechPacer::Clock::time_point()>;
    static SpeechPacer::Clock::time_point now() { return SpeechPacer::Clock::now(); }

    // Where what is told goes: the announcements, and the caret the user moved, as an offset
    // into the log's text.
    struct Telling
    {
        std::function<void(const QString &text)> announce;
        std::function<void(qsizetype caret)> caretMoved;
    };

    // The pace's timer events go to receiver.
    LogSpeech(QObject &receiver, Telling telling, Clock clock = now);

    // A frame showed the log as the store holds it now, from offset shownFrom on; the new
    // lines are told only to a view with the focus.
    void presented(const LogStore &store, qsizetype shownFrom, bool hasFocus);
    void cleared();
    // The log got the focus: the screen reader says its name and the line at the caret;
    // the lines that came while it was away are not counted.
    void focused(const LogStore &store, const QString &name);

    // The caret the screen reader reads at, as an offset into the log's text.
    qsizetype caretOffset(const LogStore &store) const;
    // Put there by the user (a click) or by the screen reader: no event, they know.
    void placeCaret(qsizetype offset);
    // The user moves the caret by lines (negative: up); the screen reader hears of it and
    // says the line.
    void moveCaretByLines(const LogStore &store, qsizetype lines);

    // A line as it is said: a run of one mark at either end (a rule of underscores, such as
    // the separator around its time) is not read out, and a long line is cut.
    static QString spokenForm(const QString &line);

    // When the next announcement may be told; nothing when none waits.
    std::optional<SpeechPacer::Clock::time_point> nextTime() const { return m_pacer.nextTime(); }
    bool isDue(const QTimerEvent &event) const;
    // Tells what is due by the clock now: the timer calls it once the pace lets the lines
    // waiting go.
    void announceDue();

private:
    // The newest line with text.
    static qsizetype newestLine(const LogStore &store);
    // Puts a caret that goes with the log at the start of line.
    void follow(const LogStore &store, qsizetype line);

    QObject &m_receiver;
    const Telling m_telling;
    const Clock m_clock;
    SpeechPacer m_pacer;
    QBasicTimer m_timer;
    // The complete lines the pacer has been told of.
    qsizetype m_toldLines = 0;
    // Where the line waiting to be told begins.
    qsizetype m_waitingLine = 0;
    // The caret; before anything put it anywhere, at the newest line.
    std::optional<qsizetype> m_caret;
    // Whether the caret goes with the log: the user has not moved it away from the newest
    // line.
    bool m_follows = true;
};

// SPDX-License-Identifier: MIT
// The pace at which a screen reader is told of new lines, on a clock of the test's own: a
// device that prints now and then is heard line by line, one that streams is heard in
// announcements that can be said before the next one comes, and the user's own reading is
// never cut off. What the log's speech tells, and where, on that clock. And a line as it
// is said.
#include "logview/logspeech.h"
#include "logview/logstore.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = SpeechPacer::Clock;

// Twenty seconds leaves time to say the text before, so take() finds the pacer free at each step.
// A single waiting line is told as its own text, with no count in front.
TEST(Speech, ALineNowAndThenIsToldAtOnceAndAlone)
{
    SpeechPacer pacer;
    Clock::time_point now{};
    for (int line = 0; line < 5; ++line) {
        now += 20s;
        pacer.linesCame(1, QStringLiteral("ok %1").arg(line));
        EXPECT_EQ(pacer.take(now), QStringLiteral("ok %1").arg(line));
        EXPECT_EQ(pacer.nextTime(), std::nullopt) << "nothing waits";
    }
}

TEST(Speech, AStreamIsToldNoFasterThanItCanBeSaid)
{
    SpeechPacer pacer;
    const QString line = QStringLiteral("[       1.050] stream: seq=21 adc= 777 vbat=3.30V");
    const Clock::time_point start{};
    qsizetype told = 0;
    int announcements = 0;
    qsizetype lines = 0;
    // A line every 10 ms for a minute, asked after every line as the frames do.
    for (Clock::time_point now = start; now < start + 60s; now += 10ms) {
        pacer.linesCame(1, line);
        ++lines;
        if (const std::optional<QString> text = pacer.take(now)) {
            ++announcements;
            // told already includes this announcement, so the check below subtracts it: what came
            // before must have been said by now. For the first announcement that leaves
            // speakingTime(0), which must not exceed the time since start.
            told += text->size();
            // The first announcement has a single line waiting and so carries no count. Later ones
            // gather the lines that came while the one before was being said.
            if (announcements > 1) {
                EXPECT_TRUE(text->startsWith(QStringLiteral("Строк: "))) << text->toStdString();
                EXPECT_TRUE(text->endsWith(line));
            }
            // What was told so far is said by now plus the last announcement's own time.
            EXPECT_LE(SpeechPacer::speakingTime(told - text->size()), now - start);
        }
    }
    EXPECT_GE(announcements, 4) << "heard every few seconds";
    // The last announcement may begin just before the minute ends, so the total may run over by
    // one of them. The 12 characters beyond the line are "Строк: " (7), ". " (2) and a count of up
    // to three digits.
    EXPECT_LE(SpeechPacer::speakingTime(told), 60s + SpeechPacer::speakingTime(line.size() + 12));
    EXPECT_GT(lines, announcements);
}

TEST(Speech, TheCountSaysHowManyLinesWentBy)
{
    SpeechPacer pacer;
    Clock::time_point now{};
    pacer.linesCame(1, QStringLiteral("first"));
    ASSERT_TRUE(pacer.take(now));
    // linesCame() adds to the number of waiting lines and replaces the text kept, so of several
    // waiting lines the newest alone is said in full.
    pacer.linesCame(3, QStringLiteral("fourth"));
    pacer.linesCame(2, QStringLiteral("sixth"));
    // A take() that comes too early returns nothing but keeps the lines waiting; the same five are
    // told below.
    EXPECT_EQ(pacer.take(now + 1s), std::nullopt) << "\"first\" is still being said";
    const std::optional<Clock::time_point> next = pacer.nextTime();
    ASSERT_TRUE(next);
    // 5 is the length of "first", the text being said.
    EXPECT_EQ(*next, now + SpeechPacer::speakingTime(5) + SpeechPacer::Gap);
    // 3 + 2 lines came after "first", which is not counted again because it was told already.
    EXPECT_EQ(pacer.take(*next), QStringLiteral("Строк: 5. sixth"));
}

TEST(Speech, TheUsersOwnReadingIsNotCutOff)
{
    SpeechPacer pacer;
    const Clock::time_point now{};
    pacer.userHears(now, 60);
    pacer.linesCame(1, QStringLiteral("new"));
    // A reading of 60 characters holds the pacer just as an announcement of that length would. The
    // bound is inclusive: 1 ms earlier nothing is told, at that very moment the line is.
    const Clock::time_point free = now + SpeechPacer::speakingTime(60) + SpeechPacer::Gap;
    EXPECT_EQ(pacer.take(free - 1ms), std::nullopt);
    EXPECT_EQ(pacer.take(free), QStringLiteral("new"));
}

TEST(Speech, ForgottenLinesAreNotTold)
{
    SpeechPacer pacer;
    // The user's reading keeps the four lines waiting, so that forget() has something to drop.
    // Afterwards not even an hour brings them back.
    pacer.userHears(Clock::time_point{}, 60);
    pacer.linesCame(4, QStringLiteral("old"));
    pacer.forget();
    EXPECT_EQ(pacer.nextTime(), std::nullopt);
    EXPECT_EQ(pacer.take(Clock::time_point{} + 1h), std::nullopt);
}

// A log's speech whose announcements and caret moves are written down, on a clock the test
// moves.
class LogSpeechTold : public testing::Test
{
protected:
    // The callbacks write into this fixture and the clock returns now, so time stands still until
    // a test assigns to it.
    LogSpeechTold()
        : speech(receiver,
                 {[this](const QString &text) { told << text; },
                  [this](qsizetype caret) { caretMoves.push_back(caret); }},
                 [this] { return now; })
    {
    }

    QObject receiver;
    Clock::time_point now{};
    QStringList told;
    std::vector<qsizetype> caretMoves;
    LogStore store;
    // Declared last because members are built in this order and destroyed in reverse: receiver
    // must exist before it is passed on, and what the callbacks capture must outlive the speech.
    LogSpeech speech;
};

TEST_F(LogSpeechTold, NewLinesAreToldOnceTheClockLetsThem)
{
    speech.focused(store, QStringLiteral("Log"));
    // The closing line break leaves an empty last line in the store. It is neither counted nor
    // told: the announcement says 2 lines and gives "second" as the newest.
    ASSERT_TRUE(store.appendText("first\r\nsecond\r\n"));
    speech.presented(store, 0, true);
    EXPECT_TRUE(told.isEmpty()) << "the focus is still being said";
    const std::optional<Clock::time_point> next = speech.nextTime();
    ASSERT_TRUE(next);
    // 3 is the length of "Log", the text given with the focus, which holds back new lines as the
    // user's own reading does.
    EXPECT_EQ(*next, now + SpeechPacer::speakingTime(3) + SpeechPacer::Gap);
    now = *next - 1ms;
    speech.announceDue();
    EXPECT_TRUE(told.isEmpty());
    now = *next;
    speech.announceDue();
    EXPECT_EQ(told, QStringList{QStringLiteral("Строк: 2. second")});
    EXPECT_EQ(speech.nextTime(), std::nullopt);
    EXPECT_TRUE(caretMoves.empty()) << "no one hears of a caret that goes with the log";
}

TEST_F(LogSpeechTold, WithoutTheFocusNothingIsTold)
{
    ASSERT_TRUE(store.appendText("one\r\ntwo\r\n"));
    speech.presented(store, 0, false);
    now += 1h;
    speech.announceDue();
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(LogSpeechTold, TheUsersCaretMoveIsToldWithItsOffset)
{
    ASSERT_TRUE(store.appendText("one\r\ntwo\r\nthree\r\n"));
    speech.presented(store, 0, true);
    // The caret went with the log to "three", the last line with text, so two lines up is "one" at
    // offset 0.
    speech.moveCaretByLines(store, -2);
    EXPECT_EQ(caretMoves, std::vector<qsizetype>{0});
    speech.moveCaretByLines(store, -1);
    EXPECT_EQ(caretMoves.size(), 1u) << "the first line is as far as it goes";
    speech.moveCaretByLines(store, 1);
    // "one" is 3 characters and its CR LF counts as one, so the next line starts at 4. The move
    // that went nowhere added no entry.
    EXPECT_EQ(caretMoves, (std::vector<qsizetype>{0, 4}));
}

struct SpokenCase
{
    // Becomes part of the test's name, so it must be unique and made of characters that gtest
    // takes there.
    const char *name;
    const char16_t *line;
    const char16_t *spoken;
};

class SpokenForm : public testing::TestWithParam<SpokenCase>
{
};

TEST_P(SpokenForm, IsWhatTheLineMeans)
{
    EXPECT_EQ(LogSpeech::spokenForm(QString::fromUtf16(GetParam().line)),
              QString::fromUtf16(GetParam().spoken));
}

// A run of 16 equal signs, underscores or asterisks is dropped, while the two dashes of an arrow
// stay. The long line has 83 characters: the first 80 are kept and "…" stands for the rest.
INSTANTIATE_TEST_SUITE_P(
    Speech, SpokenForm,
    testing::Values(SpokenCase{"PlainLine", u"status: counter=5", u"status: counter=5"},
                    SpokenCase{"TextSeparatorIsItsTime", u"________________9:05:07________________",
                               u"9:05:07"},
                    SpokenCase{"HexSeparatorIsItsTime",
                               u"****************17:43:05 PM****************", u"17:43:05 PM"},
                    SpokenCase{"ShortRunsStay", u"--> ok <--", u"--> ok <--"},
                    SpokenCase{"OnlyARuleSaysNothing", u"================", u""},
                    SpokenCase{"BlankSaysNothing", u"   ", u""},
                    SpokenCase{
                        "ALongLineIsCut",
                        u"0123456789012345678901234567890123456789012345678901234567890123456789"
                        u"0123456789abc",
                        u"0123456789012345678901234567890123456789012345678901234567890123456789"
                        u"0123456789…"}),
    [](const testing::TestParamInfo<SpokenCase> &info) { return info.param.name; });

} // namespace

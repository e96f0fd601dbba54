// SPDX-License-Identifier: MIT
// The log text that blocks produce, case by case, on a real LogView with a scripted clock.
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "terminal/logrender.h"
#include "tests/support/logforms.h"

#include <QLocale>
#include <QScrollBar>
#include <cstdio>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// The separator lines of text and hex mode at a time of day.
std::string textSeparator(std::string_view time)
{
    // The result holds no line break; each case adds its own "\r\n" after it, since whether one
    // follows depends on what the log ended with.
    return LogForms::separatorLine(time, false);
}
std::string hexSeparator(std::string_view time)
{
    return LogForms::separatorLine(time, true);
}

// More than this between blocks brings a separator.
constexpr int64_t Pause = LogRenderer::Pause.count();

// 14:05:09.000 on day 46000, in milliseconds.
constexpr int64_t Start = 46000LL * 86400000 + (14 * 3600 + 5 * 60 + 9) * 1000LL;

// One block together with the two clock readings its rendering uses up. Both times count from
// Start, not from the step before.
struct Step
{
    // May hold zero bytes, but a literal containing them needs the s suffix, or the string ends at
    // the first zero.
    std::string bytes;
    bool hex = false;
    int64_t at = 0;      // first clock reading, ms after Start
    int64_t shownAt = 0; // second clock reading
    bool clearFirst = false;
};

// Gives both readings the same value, so the gap to the next such step is simply the difference of
// their times.
Step text(std::string bytes, int64_t at)
{
    return {std::move(bytes), false, at, at};
}
Step hex(std::string bytes, int64_t at)
{
    return {std::move(bytes), true, at, at};
}
// Moves only the second reading. With readings 0 and 150 and the next block at 300, the gap that
// counts is 150, not 300.
Step shownLater(Step step, int64_t shownAt)
{
    step.shownAt = shownAt;
    return step;
}
// Clears the view but tells the renderer nothing, so the time of the last block survives: text
// soon after a clear gets no separator.
Step afterClear(Step step)
{
    step.clearFirst = true;
    return step;
}

// The separator times below are written the C locale's way; the renderer reads the default
// locale when it is built, so this comes first.
struct CLocaleDefault
{
    CLocaleDefault() { QLocale::setDefault(QLocale::c()); }
    // Two tests below change the default locale; resetting it here keeps that from reaching
    // whichever test runs next.
    ~CLocaleDefault() { QLocale::setDefault(QLocale::c()); }
};

// Gives each test a fresh view, renderer and scripted clock. The renderer is declared last because
// its lambdas read hexOn and readings and it draws into view: it is built after them and destroyed
// before them.
class RenderTest : public ::testing::Test
{
protected:
    void show(const Step &step)
    {
        if (step.clearFirst) {
            view.Clear();
        }
        // Both readings must be queued before the call. The first is the time a separator shows
        // and the end of the measured gap; the second becomes LastDataTime.
        readings.push_back(Start + step.at);
        readings.push_back(Start + step.shownAt);
        hexOn = step.hex;
        renderer.showBlock(reinterpret_cast<const unsigned char *>(step.bytes.data()),
                           static_cast<int32_t>(step.bytes.size()));
        // Reached only when showBlock returns; a refused block throws past it.
        EXPECT_TRUE(readings.empty()) << "the clock was read less than twice";
    }

    std::string logText() const { return view.text().toStdString(); }

    // Turns a scripted reading into days, the unit the renderer works in: Start becomes about
    // 46000.58690972, the fraction being 50709 s of 86400.
    TDateTime read()
    {
        // Taking the front of an empty deque is undefined behaviour, so an extra reading is
        // reported as a failure and answered with 0.
        if (readings.empty()) {
            ADD_FAILURE() << "the clock was read more than twice for a block";
            return 0;
        }
        const int64_t reading = readings.front();
        readings.pop_front();
        return reading / MSecsPerDay;
    }

    CLocaleDefault locale;
    std::deque<int64_t> readings;
    // Set by show before each block and fetched by the renderer through its lambda, so the mode
    // can change between blocks without rebuilding it.
    bool hexOn = false;
    LogView view;
    LogRenderer renderer{view, [this] { return hexOn; }, [this] { return read(); }};
};

// The expected text is the whole log after the last step, not what each step adds.
struct Case
{
    const char *name;
    std::vector<Step> steps;
    std::string expected;
};

// Found by GoogleTest through the argument's namespace, so a failing case is reported by name
// instead of as raw bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class RenderCase : public RenderTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(RenderCase, GivesTheLogText)
{
    for (const Step &step : GetParam().steps) {
        show(step);
    }
    EXPECT_EQ(logText(), GetParam().expected);
}

// One rule explains most line breaks here. A separator or hex row added after an unfinished line
// gets "\r\n" before it and none after; on an empty log or after a line break, it gets one after
// it. So "ab" and then hex "A" give "ab\r\n41 ", while hex "A" first gives "41 \r\n". Text is
// appended where the log stands, which is why "def" directly follows a separator that came after
// the unfinished "abc". CR and LF pair up only within one block.
const std::vector<Case> cases = {
    {"FirstTextBlockAfterStart", {text("abc", 0)}, textSeparator("14:05:09") + "\r\nabc"},
    {"FirstHexBlockAfterStart", {hex("\x01\x02", 0)}, hexSeparator("14:05:09") + "\r\n01 02 \r\n"},
    {"Gap100ms", {text("ab", 0), text("cd", 100)}, textSeparator("14:05:09") + "\r\nabcd"},
    // As days, these two readings differ by a hair more than the pause.
    {"GapOfExactlyThePause",
     {text("ab", 1), text("cd", 1 + Pause)},
     textSeparator("14:05:09") + "\r\nabcd"},
    {"GapJustPastThePause",
     {text("ab", 0), text("cd", Pause + 1)},
     textSeparator("14:05:09") + "\r\nab\r\n" + textSeparator("14:05:09") + "cd"},
    {"ClockSetBack", {text("ab", 5000), text("cd", 0)}, textSeparator("14:05:14") + "\r\nabcd"},
    {"GapCountsFromTheSecondReading",
     {shownLater(text("ab", 0), 150), text("cd", 300)},
     textSeparator("14:05:09") + "\r\nabcd"},
    {"SeparatorShowsTheFirstReading",
     {shownLater(text("ab", 999), 1000)},
     textSeparator("14:05:09") + "\r\nab"},
    {"ModeSwitchedBetweenCloseBlocks",
     {text("ab", 0), hex("A", 100)},
     textSeparator("14:05:09") + "\r\nab\r\n41 "},
    {"ModeSwitchedToHexDuringPause",
     {text("ab", 0), hex("A", 1000)},
     textSeparator("14:05:09") + "\r\nab\r\n" + hexSeparator("14:05:10") + "\r\n41 "},
    {"ModeSwitchedToTextDuringPause",
     {hex("A", 0), text("ab", 1000)},
     hexSeparator("14:05:09") + "\r\n41 \r\n" + textSeparator("14:05:10") + "\r\nab"},
    {"ZeroByteEndsTheBlock",
     {text("AB\0CD"s, 0), text("EF", 50)},
     textSeparator("14:05:09") + "\r\nABEF"},
    {"CrLf", {text("A\r\nB", 0)}, textSeparator("14:05:09") + "\r\nA\r\nB"},
    {"LoneCr", {text("A\rB", 0)}, textSeparator("14:05:09") + "\r\nA\r\nB"},
    {"LoneLf", {text("A\nB", 0)}, textSeparator("14:05:09") + "\r\nA\r\nB"},
    {"LfCr", {text("A\n\rB", 0)}, textSeparator("14:05:09") + "\r\nA\r\n\r\nB"},
    {"CrEndsOneBlockLfStartsTheNext",
     {text("A\r", 0), text("\nB", 100)},
     textSeparator("14:05:09") + "\r\nA\r\n\r\nB"},
    {"SeparatorAfterPartialLine",
     {text("abc", 0), text("def", 1000)},
     textSeparator("14:05:09") + "\r\nabc\r\n" + textSeparator("14:05:10") + "def"},
    {"SeparatorAfterLineBreak",
     {text("abc\r\n", 0), text("def", 1000)},
     textSeparator("14:05:09") + "\r\nabc\r\n" + textSeparator("14:05:10") + "\r\ndef"},
    {"Hex17Bytes",
     {hex("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"s, 0)},
     hexSeparator("14:05:09") + "\r\n"
                                "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
                                "10 \r\n"},
    {"Hex16BytesOneLine",
     {hex("0123456789abcdef", 0)},
     hexSeparator("14:05:09") + "\r\n"
                                "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \r\n"},
    {"HexDigits", {hex("\x0A\xFF\x00"s, 0)}, hexSeparator("14:05:09") + "\r\n0A FF 00 \r\n"},
    {"HexAfterPartialTextLineThenText",
     {text("ab", 0),
      hex("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"s, 50),
      text("cd", 100)},
     textSeparator("14:05:09") + "\r\nab\r\n"
                                 "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
                                 "10 cd"},
    {"ClearThenTextWithinThePause", {text("ab", 0), afterClear(text("cd", 100))}, "cd"},
    {"ClearThenHexWithinThePause", {text("ab", 0), afterClear(hex("\x01\x02", 100))}, "01 02 \r\n"},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, RenderCase, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The one place the separator's form is spelled out: the other cases build it from the
// renderer's own figures.
TEST_F(RenderTest, SeparatorIsSixteenFillersEachSideOfTheTime)
{
    show(text("a", 0));
    // Twice the pause is enough for a second separator, yet the clock still shows 14:05:09.
    show(hex("\x01", 2 * Pause));
    EXPECT_EQ(logText(), "________________14:05:09________________\r\na"
                         "\r\n****************14:05:09****************\r\n01 ");
}

TEST_F(RenderTest, Hex256BytesGiveSixteenLines)
{
    std::string bytes;
    // Byte i lands in row i / 16, column i % 16: 167 is A7, in row 10, column 7, both counted from
    // 0.
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    show(hex(bytes, 0));
    EXPECT_EQ(logText(), hexSeparator("14:05:09") +
                             "\r\n"
                             "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
                             "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n"
                             "20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F \r\n"
                             "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F \r\n"
                             "40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F \r\n"
                             "50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F \r\n"
                             "60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F \r\n"
                             "70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F \r\n"
                             "80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F \r\n"
                             "90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F \r\n"
                             "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r\n"
                             "B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF \r\n"
                             "C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF \r\n"
                             "D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB DC DD DE DF \r\n"
                             "E0 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF \r\n"
                             "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n");
}

// A block of this many bytes in hex: the log view keeps its lines as their bytes, so a long
// dump costs little more than what it shows.
class HexBlockSize : public RenderTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(HexBlockSize, IsKeptAsItsBytes)
{
    std::string bytes;
    for (int i = 0; i < GetParam(); ++i) {
        // 37 is odd, so the products modulo 256 do not repeat within 256 bytes; i = 7 gives 259,
        // stored as 3.
        bytes += static_cast<char>(i * 37);
    }
    show(hex(bytes, 0));
    const LogStore &store = LogViewPrivate::of(view).store();
    // The separator first, the empty line after the block's line break last.
    const qsizetype first = 1;
    // 17 bytes make four lines: separator, two rows and the empty one, so last is 2. With 16 bytes
    // it is 1, the same as first.
    const qsizetype last = store.lineCount() - 2;
    // Stops here if no row was stored, before the lookups below use a line number that does not
    // exist.
    ASSERT_GE(last, first) << logText();
    const qsizetype piece = store.pieceOf(first);
    EXPECT_TRUE(store.piece(piece).isHex()) << store.line(first).view().toByteArray().data();
    EXPECT_EQ(store.pieceOf(last), piece) << "the block's lines are not one hex piece";
}

// Sizes on both sides of a full row of 16, and the same at the end of a 16-row block.
INSTANTIATE_TEST_SUITE_P(Bytes, HexBlockSize, ::testing::Values(1, 15, 16, 17, 255, 256));

TEST_F(RenderTest, TextBlockOf256BytesAppearsWholeWithTheEndInView)
{
    view.resize(433, 322);
    view.show();
    for (int i = 0; i < 100; ++i) {
        view.AddLine("earlier line");
    }
    // Starts from the top, so that ending at the bottom can only come from the block.
    view.verticalScrollBar()->setValue(0);
    const std::string before = logText();

    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        // Runs from '!' to 'z', with no zero byte or line break, so the block must appear
        // unchanged as one line.
        bytes += static_cast<char>('!' + i % 90);
    }
    show(text(bytes, 0));

    EXPECT_EQ(logText(), before + textSeparator("14:05:09") + "\r\n" + bytes);
    const QScrollBar *bar = view.verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0 and the next check would prove
    // nothing.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

class RefusedTextTest : public RenderTest
{
protected:
    // Caps the address space just above what the process uses, so that the view cannot take
    // a large block. Only for a child process.
    static void capMemory()
    {
        // The first number in statm is the total size in pages. The 16 MiB added to it is well
        // below the 64 MiB block. The hard limit drops too, so an ordinary process cannot raise it
        // again.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + (16 << 20);
        const rlimit cap{limit, limit};
        setrlimit(RLIMIT_AS, &cap);
    }

    // Empty when the block is refused with the capacity error, else what went wrong.
    std::string refused(const Step &step)
    {
        // Only runtime_error is caught; a std::bad_alloc would leave the function and keep the
        // child from reaching its exit with 0.
        try {
            show(step);
            return "no error; ";
        } catch (const std::runtime_error &error) {
            return error.what() == std::string("Text exceeds memo capacity")
                       ? ""
                       : std::string("message ") + error.what() + "; ";
        }
    }

    // Empty when a refused block leaves its separator and LastDataTime's new value, and a
    // refused block without a separator does not scroll.
    std::string refusedBlockFailures()
    {
        view.resize(433, 322);
        view.show();
        for (int i = 0; i < 100; ++i) {
            view.AddLine("earlier line");
        }
        // The big strings and the copy of the log are made before the cap, as they could not be
        // allocated after it.
        const std::string big(64 << 20, 'x');
        const Step afterPause = shownLater(text(big, 1000), 1001);
        // 99 ms after the second reading of the first block, so no separator is added that could
        // scroll the view itself.
        const Step soonAfter = text(big, 1100);
        const std::string before = logText();
        capMemory();
        std::string failures = refused(afterPause);
        if (logText() != before + textSeparator("14:05:10") + "\r\n") {
            failures += "log after the refused block: " + logText().substr(before.size()) + "; ";
        }
        // Exact comparison works because read() does the same division on the same number.
        if (renderer.LastDataTime != (Start + 1001) / MSecsPerDay) {
            failures += "LastDataTime is not the new reading; ";
        }
        view.verticalScrollBar()->setValue(0);
        failures += refused(soonAfter);
        if (view.verticalScrollBar()->value() != 0) {
            failures += "scrolled after a refused block; ";
        }
        return failures;
    }
};

TEST_F(RefusedTextTest, ThrowsAfterTheSeparatorAndDoesNotScroll)
{
    // Runs the child by starting the test program afresh instead of continuing in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child do not reach the parent, so the findings travel as text on
    // stderr and as the exit code.
    EXPECT_EXIT(
        {
            const std::string failures = refusedBlockFailures();
            std::fputs(failures.c_str(), stderr);
            std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RenderTest, LastDataTimeIsTheSecondReading)
{
    // Starting at day 0 puts the first block far beyond the pause, which is why it gets a
    // separator.
    EXPECT_EQ(renderer.LastDataTime, 0);
    show(shownLater(hex("A", 0), 40));
    EXPECT_EQ(renderer.LastDataTime, (Start + 40) / MSecsPerDay);
}

TEST_F(RenderTest, SeparatorFollowsTheLocaleAfterRebuild)
{
    QLocale::setDefault(QLocale(QStringLiteral("fi_FI")));
    // The renderer still holds the format it was built with, so this separator keeps its colons
    // until the rebuild.
    show(text("a", 0));
    renderer.rebuildTimeFormat();
    show(text("b", 1000));
    EXPECT_EQ(logText(), textSeparator("14:05:09") + "\r\na\r\n" + textSeparator("14.05.10") + "b");
}

TEST_F(RenderTest, SeparatorWritesCharactersOutsideTheCodePageAsQuestionMarks)
{
    QLocale::setDefault(QLocale(QStringLiteral("ko_KR")));
    renderer.rebuildTimeFormat();
    show(hex("A", 0));
    // Each character that cannot be written becomes one question mark: two for the afternoon word,
    // one for each separator between the numbers.
    EXPECT_EQ(logText(), hexSeparator("?? 2?05?09") + "\r\n41 \r\n");
}

} // namespace

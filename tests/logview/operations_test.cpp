// SPDX-License-Identifier: MIT
// The four log operations against the text they must leave.
#include "logview/logview.h"
#include "tests/support/logrules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <variant>
#include <vector>

namespace {

// Drives a LogView through AddLine, AppendText and Clear and compares the text it then holds with
// the text expected. Short operation lists run from a table on a new view, with apply turning each
// entry into one call. A longer random run feeds the same input to a LogView and to the LogRules
// model and compares the two as it goes. The memory cases cap the address space, so they run in a
// child process and report through its exit code.
struct Add
{
    QByteArray line;
};
struct Append
{
    QByteArray text;
};
struct Clear
{
};
using Operation = std::variant<Add, Append, Clear>;

struct OperationsCase
{
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char *name;
    std::vector<Operation> operations;
    QByteArray text;
};

// A failed ASSERT_TRUE returns from this function only: the failure is recorded, but GiveTheText
// goes on with the next operation.
void apply(LogView &view, const Operation &operation)
{
    if (const auto *add = std::get_if<Add>(&operation))
        view.AddLine(add->line);
    else if (const auto *append = std::get_if<Append>(&operation))
        ASSERT_TRUE(view.AppendText(append->text));
    else
        view.Clear();
}

// The explicit size keeps zero bytes: built from the pointer alone, "AB\0CD" would end after "AB"
// and the zero cases would test nothing.
QByteArray bytesOf(const char *text, qsizetype size)
{
    return QByteArray(text, size);
}

QByteArray printable256()
{
    QByteArray block;
    // Cycles through the 95 values 0x20 to 0x7E: i = 94 gives 0x7E, i = 95 starts again at 0x20,
    // and the last, i = 255, gives 0x61. No break or zero byte occurs, so the block must come back
    // unchanged.
    for (int i = 0; i < 256; ++i)
        block += char(0x20 + i % 0x5F);
    return block;
}

class OperationsTest : public testing::TestWithParam<OperationsCase>
{
};

TEST_P(OperationsTest, GiveTheText)
{
    LogView view;
    for (const Operation &operation : GetParam().operations)
        apply(view, operation);
    EXPECT_EQ(view.text(), GetParam().text);
}

// AddLine ends its line with a break only when it starts on a fresh line. After "abc" it puts the
// break in front instead, which gives "abc\r\nL", and a further "M" again finds a partial line. In
// AppendText a CR LF pair inside one call is one break, and any other CR or LF is a break of its
// own. A CR that ends one call is already a full break, so an LF opening the next call adds a
// second. A zero byte drops the rest of its own call, not of later ones.
INSTANTIATE_TEST_SUITE_P(
    Table, OperationsTest,
    testing::Values(
        OperationsCase{"AddOnEmpty", {Add{"L"}}, "L\r\n"},
        OperationsCase{"AddAfterLineBreak", {Append{"a\r\n"}, Add{"L"}}, "a\r\nL\r\n"},
        OperationsCase{"AddAfterPartialLine", {Append{"abc"}, Add{"L"}}, "abc\r\nL"},
        OperationsCase{
            "AddTwiceAfterPartialLine", {Append{"abc"}, Add{"L"}, Add{"M"}}, "abc\r\nL\r\nM"},
        OperationsCase{"AddEmptyLine", {Add{""}, Add{"L"}}, "\r\nL\r\n"},
        OperationsCase{"AppendOnEmpty", {Append{"abc"}}, "abc"},
        OperationsCase{"AppendContinuesLine", {Append{"ab"}, Append{"cd"}}, "abcd"},
        OperationsCase{"CrLfKept", {Append{"A\r\nB"}}, "A\r\nB"},
        OperationsCase{"LoneCr", {Append{"A\rB"}}, "A\r\nB"},
        OperationsCase{"LoneLf", {Append{"A\nB"}}, "A\r\nB"},
        OperationsCase{"LfCrIsTwoBreaks", {Append{"A\n\rB"}}, "A\r\n\r\nB"},
        OperationsCase{"CrCrLf", {Append{"A\r\r\nB"}}, "A\r\n\r\nB"},
        OperationsCase{"CrThenLfAcrossCalls", {Append{"A\r"}, Append{"\nB"}}, "A\r\n\r\nB"},
        OperationsCase{"OnlyBreaks", {Append{"\n\n"}}, "\r\n\r\n"},
        OperationsCase{"ZeroCuts", {Append{bytesOf("AB\0CD", 5)}, Append{"E"}}, "ABE"},
        OperationsCase{"ZeroFirst", {Append{bytesOf("\0CD", 3)}}, ""},
        OperationsCase{"ZeroAfterCr", {Append{bytesOf("A\r\0\n", 4)}}, "A\r\n"},
        OperationsCase{"Block256", {Append{printable256()}}, printable256()},
        OperationsCase{"AllBytesButBreaks",
                       {Append{bytesOf("\x01\x7f\x98\xff\t", 5)}},
                       bytesOf("\x01\x7f\x98\xff\t", 5)},
        OperationsCase{"ClearThenAdd", {Append{"abc"}, Clear{}, Add{"L"}}, "L\r\n"},
        OperationsCase{"ClearThenAppend", {Add{"x"}, Clear{}, Append{"y"}}, "y"},
        OperationsCase{"ClearAlone", {Append{"abc\r\n"}, Clear{}}, ""}),
    [](const testing::TestParamInfo<OperationsCase> &info) { return info.param.name; });

// A last line without a break counts, but nothing is counted after a final break: "abc" and
// "abc\r\n" are both one line, and "abc\r\n\r\n" is two.
TEST(LogViewLineCount, CountsLinesOfTheText)
{
    LogView view;
    EXPECT_EQ(view.lineCount(), 0);
    view.AppendText("abc");
    EXPECT_EQ(view.lineCount(), 1);
    view.AppendText("\r\n");
    EXPECT_EQ(view.lineCount(), 1);
    view.AppendText("\n");
    EXPECT_EQ(view.lineCount(), 2);
    view.AddLine("x");
    EXPECT_EQ(view.lineCount(), 3);
}

// The sanitizers reserve address space of their own, far beyond any cap set here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
// Clang answers through __has_feature, GCC through the macros tested above.
constexpr bool Sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool Sanitized = false;
#endif

// For a child process: caps its address space just above what it uses, leaving the hard
// limit where it is so that the cap can be lifted again.
void capAddressSpaceAboveUse()
{
    // The first number in statm is the size of the whole address space in pages, the quantity
    // RLIMIT_AS limits.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    // The soft limit comes first, the hard one second. 16 MiB stay free, enough for small appends
    // but not for the large requests of the tests below.
    const rlimit cap{pages * 4096 + (16 << 20), RLIM_INFINITY};
    // Exit code 2 marks a limit that could not be set, apart from 1 for a failed check and 3 for a
    // failed preparation.
    if (setrlimit(RLIMIT_AS, &cap) != 0)
        std::exit(2);
}

void liftAddressSpaceCap()
{
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &none) != 0)
        std::exit(2);
}

// Runs in the child process and ends it with std::exit, so it never returns to the test.
void appendBeyondTheMemory()
{
    LogView view;
    view.AppendText("kept\r\npartial");
    // Built before the cap: made after it, these 64 MiB would themselves exceed the 16 MiB left,
    // and AppendText would never be reached.
    const QByteArray huge(64 << 20, 'x');
    capAddressSpaceAboveUse();
    const bool taken = view.AppendText(huge);
    // The order matters, as && stops at the first false: the text is compared before "!" is added,
    // and "!" then shows that the view still takes text after the refusal.
    std::exit(!taken && view.text() == "kept\r\npartial" && view.AppendText("!") &&
                      view.text() == "kept\r\npartial!"
                  ? 0
                  : 1);
}

// A long unwrapped line wrapped at once needs a row start for every few bytes of it: the one
// re-wrap whose memory no append has reserved before.
void wrapBeyondTheMemory()
{
    constexpr qsizetype LineBytes = 48 << 20;
    LogView view;
    view.setWordWrap(false);
    view.AddLine("first");
    const QByteArray chunk(4096, 'x');
    // 48 MiB in chunks of 4096 bytes make 12288 appends, all continuing the second line because no
    // chunk holds a break.
    for (qsizetype appended = 0; appended < LineBytes; appended += chunk.size()) {
        if (!view.AppendText(chunk))
            std::exit(3);
    }
    capAddressSpaceAboveUse();
    view.setWordWrap(true);
    // A refused wrap shows as wordWrap() still false after setWordWrap(true). The two lines are
    // "first" and the long one.
    const bool refusedAndKept = !view.wordWrap() && view.lineCount() == 2 && view.AppendText("!");
    liftAddressSpaceCap();
    view.setWordWrap(true);
    const QByteArray text = view.text();
    // The 7 bytes are "first\r\n", and the last one is the "!" added while the cap was in force.
    std::exit(refusedAndKept && view.wordWrap() && text.size() == 7 + LineBytes + 1 &&
                      text.startsWith("first\r\nxxx") && text.endsWith("xx!")
                  ? 0
                  : 1);
}

TEST(LogViewMemory, AppendTextRefusesWhatItCannotHoldAndKeepsTheText)
{
    if (Sanitized)
        GTEST_SKIP() << "the address space cannot be capped under a sanitizer";
    // In this style the child starts the test program anew instead of going on from a fork, so
    // threads already running here cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(appendBeyondTheMemory(), testing::ExitedWithCode(0), "");
}

TEST(LogViewMemory, WrappingThatCannotHaveItsMemoryKeepsTheLayoutAsItWas)
{
    if (Sanitized)
        GTEST_SKIP() << "the address space cannot be capped under a sanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wrapBeyondTheMemory(), testing::ExitedWithCode(0), "");
}

TEST(LogViewRandom, MatchesTheModel)
{
    // A fixed seed gives the same steps on each run, so a failing step can be reproduced.
    std::mt19937 random(20261216);
    // bytesOf drawn mostly from the ones the rules care about.
    const std::string alphabet("\r\n\0 ab\x01\xff", 8);
    // Gives 0 to 39 bytes, about three in four from the alphabet. With breaks false, a CR, LF or
    // zero is drawn again until another byte comes, as these are meant for AddLine.
    const auto randomBytes = [&](bool breaks) {
        std::string bytes(random() % 40, ' ');
        for (char &byte : bytes) {
            do
                byte = random() % 4 ? alphabet[random() % alphabet.size()] : char(random());
            while (!breaks && (byte == '\r' || byte == '\n' || byte == '\0'));
        }
        return bytes;
    };
    LogView view;
    LogRules model;
    for (int step = 0; step < 3000; ++step) {
        if (random() % 3 == 0) {
            const std::string line = randomBytes(false);
            view.AddLine(QByteArray::fromStdString(line));
            model.addLine(line);
        } else {
            const std::string block = randomBytes(true);
            ASSERT_TRUE(view.AppendText(QByteArray::fromStdString(block)));
            model.appendText(block);
        }
        // Comparing the whole text at each step would be slow, so it is done at every hundredth.
        // The last such step is 2900, which is why the comparison is repeated after the loop.
        if (step % 100 == 0) {
            const QByteArray text = view.text();
            ASSERT_EQ(text.toStdString(), model.text) << "after step " << step;
            ASSERT_FALSE(text.contains('\0'));
            // Checks both directions, so neither a CR without its LF nor an LF without its CR can
            // pass, even at the ends of the text.
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == '\r') {
                    ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
                }
                if (text[i] == '\n') {
                    ASSERT_TRUE(i > 0 && text[i - 1] == '\r');
                }
            }
        }
    }
    EXPECT_EQ(view.text().toStdString(), model.text);
}

} // namespace

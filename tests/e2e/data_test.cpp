// SPDX-License-Identifier: MIT
// The device's output reaches the log in order and complete, in either mode.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"
#include "usb/debugchannel.h"

#include <QCheckBox>

#include <cstdio>

namespace e2e {
namespace {

class Data : public TerminalTest
{
protected:
    // Fetches all of output through a terminal in the given mode and returns the blocks.
    std::vector<Block> fetch(const std::string &output, bool hex)
    {
        auto device = plug();
        device->queueOutput(output);
        start();
        form->CheckBox1->setChecked(hex);
        EXPECT_TRUE(waitForStatus(Connected));
        EXPECT_TRUE(waitUntilDrained(*device));
        return blocksOf(polls(requests(), device->number()));
    }

    static std::string joined(const std::vector<Block> &blocks)
    {
        std::string bytes;
        for (const Block &block : blocks) {
            EXPECT_LE(block.size(), USBPollRequest.length);
            bytes.append(block.begin(), block.end());
        }
        return bytes;
    }
};

// Debug lines as firmware prints them, with a few lone LFs and CRs among the CR LFs.
std::string debugLines(int count)
{
    std::string output;
    char line[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "[%5d.%03d] sensor %d: value=%d state=%s%s", i / 20,
                      i % 20 * 50, i % 4, i * 37 % 1000, i % 3 ? "ok" : "warn",
                      i % 11 == 5   ? "\n"
                      : i % 13 == 7 ? "\r"
                                    : "\r\n");
        output += line;
    }
    return output;
}

TEST_F(Data, TextModeShowsEveryByteInOrderWithCrLfLines)
{
    const std::string output = debugLines(60);
    const std::vector<Block> blocks = fetch(output, false);
    ASSERT_EQ(joined(blocks), output) << "the device's output, complete and in order";
    EXPECT_GE(blocks.size(), output.size() / USBPollRequest.length);
    const QByteArray log = form->Memo1->text();
    EXPECT_TRUE(log.startsWith(QByteArray::fromStdString(LogForms::fillerRun(false))))
        << "the first block follows a pause";
    int separators = 0;
    EXPECT_EQ(withoutSeparators(log, LogRenderer::TextFiller, &separators), textOf(blocks));
    EXPECT_GE(separators, 1);
    EXPECT_FALSE(log.contains("\r\r")) << "only CR LF line breaks";
}

TEST_F(Data, HexModeShowsEveryByteAsLinesOfSixteen)
{
    std::string output;
    for (int i = 0; i < 1000; ++i)
        output.push_back(static_cast<char>(i * 13 % 256));
    const std::vector<Block> blocks = fetch(output, true);
    ASSERT_EQ(joined(blocks), output);
    const QByteArray log = form->Memo1->text();
    EXPECT_TRUE(log.startsWith(QByteArray::fromStdString(LogForms::fillerRun(true))));
    const QByteArray lines = withoutSeparators(log, LogRenderer::HexFiller);
    EXPECT_EQ(lines, hexOf(blocks));
    // Full blocks of a poll's length, and the rest in one, each cut into whole lines.
    const auto linesOf = [](std::size_t bytes) {
        return (bytes + LogView::HexLineBytes - 1) / LogView::HexLineBytes;
    };
    const std::size_t poll = USBPollRequest.length;
    EXPECT_EQ(lines.count("\r\n"),
              output.size() / poll * linesOf(poll) + linesOf(output.size() % poll));
    EXPECT_TRUE(lines.startsWith("00 0D 1A 27 34 41 4E 5B 68 75 82 8F 9C A9 B6 C3 \r\n"));
}

} // namespace
} // namespace e2e

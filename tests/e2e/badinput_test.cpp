// SPDX-License-Identifier: MIT
// Whatever the device answers, the terminal keeps running and shows exactly what arrived.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"

#include <QCheckBox>

namespace e2e {
namespace {

class BadInput : public TerminalTest
{
};

// The values wrap after 255, so each occurs exactly once whatever the start: everyByte(1) runs
// from 1 to 255 and ends with 0, while everyByte(0) begins with the 0.
std::string everyByte(int first)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>((first + i) % 256));
    return bytes;
}

struct Case
{
    const char *name;
    bool hex;
    std::string output;
    QByteArray expected; // the log without separators
};

TEST_F(BadInput, EveryByteValueIsShownAsTheRulesSay)
{
    const std::string allValues = everyByte(0);
    // One inner list makes one block, which holds only if a single poll fetches all 256 bytes; the
    // size check in the loop confirms that.
    const QByteArray hexLines = hexOf({Block(allValues.begin(), allValues.end())});
    // Text mode: the block stops at its zero byte; lone LF (10) and CR (13) become CR LF.
    QByteArray text;
    for (int i = 1; i < 256; ++i)
        text += i == 10 || i == 13 ? QByteArray("\r\n") : QByteArray(1, static_cast<char>(i));
    // "tail" lies past the first 256 bytes and so arrives in a later block. With the zero first,
    // the first block shows nothing and "tail" is the whole log.
    const Case cases[] = {
        {"text, zero last", false, everyByte(1) + "tail", text + "tail"},
        {"text, zero first", false, everyByte(0) + "tail", "tail"},
        {"hex", true, allValues, hexLines},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto device = plug();
        device->queueOutput(c.output);
        start();
        // Set before the first wait lets the window handle events, so no block is shown in the
        // other mode.
        form->CheckBox1->setChecked(c.hex);
        ASSERT_TRUE(waitForStatus(Connected));
        ASSERT_TRUE(waitUntilDrained(*device));
        const std::vector<Block> blocks = blocksOf(polls(requests(), device->number()));
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().size(), 256u) << "all 256 values in one block";
        EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogForms::fillerOf(c.hex)), c.expected);
        form.reset();
        machine().unplug(*device);
    }
}

TEST_F(BadInput, EmptyAnswersLeaveTheLogAlone)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] { return polls(requests(), device->number()).size() >= 6; }));
    // A result of 0 is a successful transfer without data, not an error, so the status must stay
    // Connected.
    for (const Request &poll : polls(requests(), device->number()))
        EXPECT_EQ(poll.result, 0);
    EXPECT_TRUE(form->Memo1->text().isEmpty()) << "no block, no separator";
    EXPECT_EQ(status(), Connected);
}

} // namespace
} // namespace e2e

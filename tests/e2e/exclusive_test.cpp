// SPDX-License-Identifier: MIT
// One terminal per device: a second terminal, the built program in a process of its own, never
// polls the device that this one holds, and takes it once this one lets it go; and the reverse.
#include "logtext.h"
#include "otherterminal.h"
#include "terminalsession.h"

#include "logview/logview.h"
#include "terminal/usbthread.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace e2e {
namespace {

// The real user of process pid, from its status; -1 if it has none (ended, or not yet read).
long realUserOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    long uid = -1;
    while (status >> field)
        if (field == "Uid:" && status >> uid)
            return uid;
    return -1;
}

class Exclusive : public TerminalTest
{
protected:
    // How long both terminals run side by side: some sixty cycles.
    static constexpr std::chrono::seconds BothRunning{3};
    // Within two cycles of the release; the rest is room for a loaded machine.
    static constexpr std::chrono::seconds TakeOver{2};

    std::size_t pollCount(const devsim::Device &device) const
    {
        return polls(requests(), device.number()).size();
    }

    // The lines of the log, separators left out, one entry each.
    QStringList shownLines() const
    {
        return QString::fromLatin1(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

TEST_F(Exclusive, ATerminalStartedBesideTheOneThatPollsNeverPollsAndTakesOverWhenItCloses)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    OtherTerminal other;
    // Lines the device prints while both run: every one belongs in this window.
    const auto both = Clock::now();
    std::size_t sent = 0;
    const std::size_t pollsBefore = pollCount(*device);
    const std::size_t oursBefore = handlespy::eventsOf(handlespy::Event::Transfer).size();
    std::vector<QString> seen{status()};
    waitUntil(
        [&] {
            if (status() != seen.back())
                seen.push_back(status());
            if (Clock::now() - both > std::chrono::milliseconds(100) * sent)
                device->queueOutput("line " + std::to_string(++sent) + "\r\n");
            return false;
        },
        BothRunning);
    ASSERT_TRUE(other.running()) << "the second terminal ended by itself";
    ASSERT_TRUE(waitUntilDrained(*device));
    const QByteArray shownAtClose = withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller);
    const double seconds = std::chrono::duration<double>(Clock::now() - both).count();
    const std::size_t allPolls = pollCount(*device) - pollsBefore;
    const std::size_t ours = handlespy::eventsOf(handlespy::Event::Transfer).size() - oursBefore;
    const QStringList lines = shownLines();
    std::printf("two terminals on one device: this one %.1f polls a second, %lld lines of %zu "
                "shown, %zu status changes; the other %.1f polls a second\n",
                ours / seconds, static_cast<long long>(lines.size()), sent, seen.size() - 1,
                (allPolls > ours ? allPolls - ours : 0) / seconds);
    // One poll of ours may be on its way at the end, on record at the device and not yet back.
    EXPECT_LE(allPolls, ours + 1) << "every poll of the device is this terminal's";
    EXPECT_EQ(seen, std::vector<QString>{Connected});
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(sent));
    for (std::size_t i = 0; i < sent; ++i)
        EXPECT_EQ(lines[static_cast<qsizetype>(i)], QStringLiteral("line %1").arg(i + 1));

    // This window closes: the other takes the device and what it prints from then on.
    form.reset();
    const auto closed = Clock::now();
    const std::size_t pollsAtClose = pollCount(*device);
    device->queueOutput("for the other\r\n");
    ASSERT_TRUE(waitUntil([&] { return pollCount(*device) > pollsAtClose; }, 15s));
    const auto firstPoll = polls(requests(), device->number())[pollsAtClose].time;
    std::printf("the other terminal polled %.0f ms after this one closed\n",
                std::chrono::duration<double, std::milli>(firstPoll - closed).count());
    EXPECT_LT(firstPoll - closed, TakeOver);
    ASSERT_TRUE(waitUntilDrained(*device));
    other.end();
    // By the device's record: all it answered up to the close is what this window showed, and
    // all it answered after went to the other terminal, which is exactly what was queued then.
    const std::vector<Request> all = polls(requests(), device->number());
    const auto atClose = all.begin() + static_cast<std::ptrdiff_t>(pollsAtClose);
    EXPECT_EQ(textOf(blocksOf({all.begin(), atClose})), shownAtClose);
    EXPECT_EQ(textOf(blocksOf({atClose, all.end()})), QByteArray("for the other\r\n"));
}

TEST_F(Exclusive, WhileAnotherTerminalHoldsTheDeviceThisOneSaysNotConnectedAndTakesItOnceFree)
{
    auto device = plug();
    OtherTerminal other;
    ASSERT_TRUE(waitUntil([&] { return pollCount(*device) > 0; }, 15s))
        << "the other terminal never polled";
    start();
    const std::vector<QString> seen = statusChanges(1, BothRunning);
    ASSERT_TRUE(other.running()) << "the other terminal ended by itself";
    EXPECT_EQ(seen, std::vector<QString>{NotConnected});
    // Held before usb_open: this terminal searched all along and never opened the device.
    EXPECT_GE(searches().size(), 10u);
    EXPECT_TRUE(opens().empty());
    EXPECT_TRUE(handlespy::eventsOf(handlespy::Event::Transfer).empty());
    EXPECT_GT(pollCount(*device), 10u) << "the other terminal kept polling";

    other.end();
    const auto released = Clock::now();
    device->queueOutput("now ours\r\n");
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_EQ(opens().size(), 1u);
    std::printf("this terminal opened the device %.0f ms after the other one ended\n",
                std::chrono::duration<double, std::milli>(opens().front().time - released).count());
    EXPECT_LT(opens().front().time - released, TakeOver);
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(shownLines(), QStringList{QStringLiteral("now ours")});
}

// Users do not matter: another user's terminal, which the node's permissions let open it, is kept
// off as this user's is, and takes the device once this one lets it go.
TEST_F(Exclusive, AnotherUsersTerminalNeverPollsTheDeviceThisOneHoldsAndTakesItOnceItCloses)
{
    if (!machine().capabilities().nodesForEveryUser || ::geteuid() != 0)
        GTEST_SKIP() << "needs device nodes that every user reaches, and root to start a "
                        "terminal as another user";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    auto device = plug();
    ASSERT_EQ(::chmod(device->node().c_str(), 0666), 0) << device->node();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    const std::size_t pollsBefore = pollCount(*device);
    const std::size_t oursBefore = handlespy::eventsOf(handlespy::Event::Transfer).size();
    OtherTerminal other("nobody");
    ASSERT_TRUE(
        waitUntil([&] { return realUserOf(other.pid()) == static_cast<long>(nobody->pw_uid); }, 5s))
        << "the other terminal does not run as nobody";
    device->queueOutput("ours\r\n");
    const std::vector<QString> seen = statusChanges(1, BothRunning);
    ASSERT_TRUE(other.running()) << "the other terminal ended by itself";
    EXPECT_EQ(seen, std::vector<QString>{Connected});
    const std::size_t ours = handlespy::eventsOf(handlespy::Event::Transfer).size() - oursBefore;
    EXPECT_LE(pollCount(*device) - pollsBefore, ours + 1) << "every poll is this terminal's";
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(shownLines(), QStringList{QStringLiteral("ours")});

    form.reset();
    const std::size_t pollsAtClose = pollCount(*device);
    device->queueOutput("theirs\r\n");
    ASSERT_TRUE(waitUntil([&] { return pollCount(*device) > pollsAtClose; }, TakeOver));
    EXPECT_EQ(machine().holders(*device), std::vector<pid_t>{other.pid()});
    ASSERT_TRUE(waitUntilDrained(*device));
    const std::vector<Request> after = polls(requests(), device->number());
    EXPECT_EQ(
        textOf(blocksOf({after.begin() + static_cast<std::ptrdiff_t>(pollsAtClose), after.end()})),
        QByteArray("theirs\r\n"));
    other.end();
}

// Another program that claimed interface 0 through the node: usbfs lets vendor requests pass
// every claim, so the terminal would take the replies meant for that program.
TEST_F(Exclusive, ADeviceWhoseInterfaceAnotherProgramClaimedIsLetGoAndTakenOnceReleased)
{
    if (!machine().capabilities().showsInterfaceClaims)
        GTEST_SKIP() << "this transport shows no claims of an interface";
    auto device = plug();
    machine().claimInterface(*device, true);
    start();
    const std::vector<QString> seen = statusChanges(1, BothRunning);
    EXPECT_EQ(seen, std::vector<QString>{NotConnected});
    EXPECT_GE(searches().size(), 10u);
    EXPECT_TRUE(opens().empty()) << "not opened while another program holds it";
    EXPECT_TRUE(polls(requests(), device->number()).empty());

    machine().claimInterface(*device, false);
    const auto released = Clock::now();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_EQ(opens().size(), 1u);
    EXPECT_LT(opens().front().time - released, TakeOver);

    // Claimed while this terminal polls: it lets the device go, and polls it no more.
    machine().claimInterface(*device, true);
    const auto claimed = Clock::now();
    ASSERT_TRUE(waitForStatus(NotConnected));
    ASSERT_TRUE(waitUntil([&] { return handleLives().closes == 1; }));
    const auto closes = handlespy::eventsOf(handlespy::Event::Close);
    std::printf("this terminal let the device go %.0f ms after the claim\n",
                std::chrono::duration<double, std::milli>(closes.front().time - claimed).count());
    EXPECT_LT(closes.front().time - claimed, TakeOver);
    const std::size_t pollsAfter = polls(requests(), device->number()).size();
    waitUntil([] { return false; }, 500ms);
    EXPECT_LE(polls(requests(), device->number()).size(), pollsAfter + 1)
        << "no polls while the claim lasts";
    machine().claimInterface(*device, false);
}

} // namespace
} // namespace e2e

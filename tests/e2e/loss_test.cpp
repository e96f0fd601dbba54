// SPDX-License-Identifier: MIT
// Losing the device and finding it again: unplug, stalls, silence, a second device with the
// identity and one that cannot be opened.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"
#include "platform/statusbar.h"
#include "terminal/usbthread.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace e2e {
namespace {

class Loss : public TerminalTest
{
protected:
    bool waitForPolls(const devsim::Device &device, std::size_t count)
    {
        return waitUntil([&] { return polls(requests(), device.number()).size() >= count; });
    }

    int openHere(const devsim::Device &device) const
    {
        return machine().openCount(device, ::getpid());
    }
};

TEST_F(Loss, UnpluggedDeviceIsClosedOnceAndFoundAgainWhenReplugged)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitForPolls(*device, 2));
    EXPECT_EQ(openHere(*device), NodeDescriptorsWhileConnected);
    const int first = device->number();

    machine().unplug(*device);
    ASSERT_TRUE(waitForStatus(NotConnected));
    EXPECT_EQ(openHere(*device), 0) << "the handle of the lost device is closed";
    handlespy::Lives handles = handleLives();
    EXPECT_EQ(handles.opens, 1);
    EXPECT_EQ(handles.closes, 1);
    // The poll that found the device gone: an emulated node answers it, the kernel answers it
    // itself (ENODEV too) and it never reaches the device.
    if (machine().capabilities().recordsCallsAfterUnplug) {
        EXPECT_EQ(polls(requests(), first).back().error, ENODEV);
    }

    device->queueOutput("back again\r\n");
    machine().replug(device);
    ASSERT_NE(device->number(), first);
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller), "back again\r\n");
    EXPECT_EQ(openHere(*device), NodeDescriptorsWhileConnected);
    handles = handleLives();
    EXPECT_EQ(handles.opens, 2);
    EXPECT_EQ(handles.closes, 1);
}

TEST_F(Loss, StallingDeviceIsNeverShownConnectedAndTheStatusStaysSteady)
{
    auto device = plug();
    device->setPollAnswer(devsim::Answer::Stall);
    device->queueOutput("never fetched");
    start();
    const auto started = Clock::now();
    // Counted over a stretch with some ten opens and stalled polls.
    const std::vector<QString> seen = statusChanges(1, 3s);
    const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60;
    std::printf("stalling device: %zu status changes in %.1f s, %.0f a minute\n", seen.size() - 1,
                minutes * 60, (seen.size() - 1) / minutes);
    EXPECT_EQ(seen, std::vector<QString>{NotConnected});
    const std::vector<Request> p = polls(requests(), device->number());
    ASSERT_GE(p.size(), 4u) << "opened and polled again and again all the same";
    EXPECT_TRUE(std::ranges::all_of(p, [](const Request &r) { return r.error == EPIPE; }));
    EXPECT_TRUE(form->Memo1->text().isEmpty());
    EXPECT_TRUE(form->StatusBar1->toolTip().isEmpty() &&
                form->StatusBar1->accessibleDescription().isEmpty())
        << "no board in use";
    const handlespy::Lives handles = handleLives();
    EXPECT_GE(handles.opens, 4);
    EXPECT_LE(handles.opens - handles.closes, 1);

    // Once it answers, it is shown connected at its first answered poll.
    device->setPollAnswer(devsim::Answer::Normal);
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller), "never fetched");
}

TEST_F(Loss, SilentDeviceIsWaitedForUntilTheTimeOutThenOpenedAgain)
{
    auto device = plug();
    device->setPollAnswer(devsim::Answer::Silent);
    start();
    ASSERT_TRUE(waitForPolls(*device, 1));
    const Request waiting = polls(requests(), device->number()).front();
    waitUntil([&] { return Clock::now() - waiting.time > 1s; }, 2s);
    EXPECT_EQ(status(), NotConnected) << "it has not answered yet";

    ASSERT_TRUE(
        waitUntil([&] { return !polls(requests(), device->number()).front().pending(); }, 20s));
    // Ended by its time-out: umockdev times it out, on USB/IP the kernel cancels it.
    const Request timedOut = polls(requests(), device->number()).front();
    EXPECT_EQ(timedOut.result, -1);
    EXPECT_GE(timedOut.answered - timedOut.time, 4900ms);
    ASSERT_TRUE(waitUntil([&] { return handleLives().closes == 1; }));

    ASSERT_TRUE(waitForPolls(*device, 2));
    EXPECT_EQ(status(), NotConnected);
    const std::vector<Request> p = polls(requests(), device->number());
    const std::vector<handlespy::Event> opened = opens();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(handleLives().closes, 1);
    EXPECT_GT(p[1].time, opened[1].time) << "the second poll is on a new opening";
    EXPECT_LT(p[0].time, opened[1].time);
    machine().unplug(*device); // ends the second wait at once
}

TEST_F(Loss, OfTwoDevicesWithTheIdentityOnlyOneIsOpenedAndPolled)
{
    auto first = plug();
    auto second = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] {
        return polls(requests(), first->number()).size() +
                   polls(requests(), second->number()).size() >=
               6;
    }));
    const std::size_t polledFirst = polls(requests(), first->number()).size();
    const std::size_t polledSecond = polls(requests(), second->number()).size();
    EXPECT_TRUE((polledFirst == 0) != (polledSecond == 0))
        << "polls: " << polledFirst << " and " << polledSecond;
    EXPECT_EQ(openHere(*first) + openHere(*second), NodeDescriptorsWhileConnected);
    EXPECT_EQ(handleLives().opens, 1);
}

// Two boards of the identity: when the one in use goes, the terminal moves to the other, and the
// status bar names the board the log now comes from; the log itself is not told.
TEST_F(Loss, MovingToASecondBoardShowsItsNumberInTheStatusBarAndNothingInTheLog)
{
    auto first = plug();
    auto second = plug();
    first->queueOutput("from one\r\n");
    second->queueOutput("from the other\r\n");
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] {
        return !polls(requests(), first->number()).empty() ||
               !polls(requests(), second->number()).empty();
    }));
    auto &inUse = polls(requests(), first->number()).empty() ? second : first;
    auto &other = inUse == first ? second : first;
    ASSERT_TRUE(waitUntilDrained(*inUse));
    EXPECT_EQ(form->StatusBar1->toolTip(), boardOf(*inUse));
    const QByteArray before = form->Memo1->text();

    machine().unplug(*inUse);
    ASSERT_TRUE(waitUntil([&] { return form->StatusBar1->toolTip() == boardOf(*other); }))
        << form->StatusBar1->toolTip().toStdString();
    EXPECT_EQ(status(), Connected);
    EXPECT_EQ(form->StatusBar1->accessibleDescription(), boardOf(*other));
    ASSERT_TRUE(waitUntilDrained(*other));
    const QByteArray after = form->Memo1->text();
    ASSERT_TRUE(after.startsWith(before));
    EXPECT_EQ(withoutSeparators(after.mid(before.size()), LogRenderer::TextFiller),
              other == first ? "from one\r\n" : "from the other\r\n")
        << "the device's output and nothing else";
}

// A node that exists but fails to open (umockdev's refusal, which even root meets) is never
// handed to usb_open: Debian's libusb 0.1 would return a handle without a descriptor, and the
// status would flap between a connected device and a lost one.
TEST_F(Loss, DeviceThatRefusesToOpenIsRetriedAndNeverShown)
{
    if (!machine().capabilities().refusesOpens)
        GTEST_SKIP() << "this transport cannot refuse an open here: the kernel lets root in, "
                        "and umockdev sees no call before libusb-1.0's open";
    checkDescriptors = !machine().capabilities().refusedOpensCostDescriptors;
    auto device = plug();
    device->setRefuseOpen(true);
    start();
    std::vector<QString> seen{status()};
    ASSERT_TRUE(waitUntil(
        [&] {
            if (status() != seen.back())
                seen.push_back(status());
            return machine().refusedOpens(*device) >= 10;
        },
        30s));
    EXPECT_EQ(seen, std::vector<QString>{NotConnected});
    EXPECT_TRUE(std::ranges::none_of(onNode(requests(), device->number()),
                                     [](const Request &r) { return r.call == Call::Control; }));
    EXPECT_EQ(openHere(*device), 0);
    EXPECT_EQ(handleLives().opens, 0);

    // The terminal kept running: once the device opens, it is polled.
    device->setRefuseOpen(false);
    ASSERT_TRUE(waitForPolls(*device, 2));
    ASSERT_TRUE(waitForStatus(Connected));
    EXPECT_EQ(openHere(*device), NodeDescriptorsWhileConnected);
}

TEST_F(Loss, UnplugDuringASilentPollShowsWhatArrivedBefore)
{
    auto device = plug();
    device->queueOutput("before\r\n");
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    device->setPollAnswer(devsim::Answer::Silent);
    ASSERT_TRUE(waitUntil([&] { return polls(requests(), device->number()).back().pending(); }));
    const auto unplugged = Clock::now();
    machine().unplug(*device);
    ASSERT_TRUE(waitForStatus(NotConnected));
    EXPECT_LT(Clock::now() - unplugged, 4s) << "the unplug ends the waiting transfer";
    // The error of a device gone: umockdev's ENODEV or the kernel's ESHUTDOWN.
    const Request waited = polls(requests(), device->number()).back();
    EXPECT_EQ(waited.result, -1);
    EXPECT_TRUE(waited.error == ENODEV || waited.error == ESHUTDOWN) << devsim::describe(waited);
    EXPECT_LT(waited.answered - unplugged, 4s);
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller), "before\r\n");
    EXPECT_EQ(openHere(*device), 0);
}

} // namespace
} // namespace e2e

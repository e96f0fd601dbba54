// SPDX-License-Identifier: MIT
// Finding the device: the status comes before any poll, and the first poll one wait later.
#include "terminalsession.h"

#include "terminal/usbthread.h"

#include <thread>

namespace e2e {
namespace {

class Connect : public TerminalTest
{
};

TEST_F(Connect, StatusShowsBeforeAnyPollRequest)
{
    auto device = plug();
    start();
    // The window processes no events yet, so the status hand-off of the search must stay
    // pending and the poller with it.
    const auto opened = Clock::now() + 15s;
    while (handleLives().open.empty() && Clock::now() < opened)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(handleLives().open.empty()) << "the search never opened the device";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(polls(requests(), device->number()).empty());
    EXPECT_EQ(status(), NotConnected);

    const auto resumed = Clock::now();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] { return !polls(requests(), device->number()).empty(); }));
    EXPECT_GE(polls(requests(), device->number()).front().time, resumed);
}

TEST_F(Connect, FirstPollComesAtLeastOneWaitAfterTheSearchThatOpened)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] { return !polls(requests(), device->number()).empty(); }));
    const Request first = polls(requests(), device->number()).front();
    // The search ends with usb_open of the device; the wait and the poll come after it.
    const std::vector<handlespy::Event> opened = opens();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_GE(first.time - opened.front().time, TUSBThread::CycleWait);
}

TEST_F(Connect, DevicePluggedInWhileRunningIsFoundWithinAboutOneCycle)
{
    start();
    // A few searches of the empty buses first.
    ASSERT_TRUE(waitUntil([&] { return searches().size() >= 3; }));
    EXPECT_TRUE(opens().empty());
    EXPECT_EQ(status(), NotConnected);
    auto device = plug();
    const auto plugged = Clock::now(); // the node is there from now on
    ASSERT_TRUE(waitForStatus(Connected));
    const std::vector<handlespy::Event> opened = opens();
    ASSERT_EQ(opened.size(), 1u);
    // One cycle is the poller's wait and a rescan; the rest is room for a loaded machine.
    EXPECT_LT(opened.front().time - plugged, 2s);
    ASSERT_TRUE(waitUntil([&] { return !polls(requests(), device->number()).empty(); }));
}

} // namespace
} // namespace e2e

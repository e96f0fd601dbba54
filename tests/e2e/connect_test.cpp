// SPDX-License-Identifier: MIT
// Finding the device: the first poll one wait after the open, and the status once the device
// has answered it.
#include "terminalsession.h"

#include "platform/statusbar.h"
#include "terminal/usbthread.h"

#include <thread>

namespace e2e {
namespace {

class Connect : public TerminalTest
{
};

TEST_F(Connect, StatusShowsOnceTheDeviceHasAnsweredAPoll)
{
    auto device = plug();
    start();
    // The window processes no events yet: the hand-off of the first answered poll must stay
    // pending, and the poller with it.
    const auto opened = Clock::now() + 15s;
    while (polls(requests(), device->number()).empty() && Clock::now() < opened)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(polls(requests(), device->number()).empty()) << "the device was never polled";
    std::this_thread::sleep_for(300ms);
    const std::vector<Request> before = polls(requests(), device->number());
    EXPECT_EQ(before.size(), 1u) << "the poller waits for the status it handed over";
    EXPECT_FALSE(before.front().pending());
    EXPECT_EQ(status(), NotConnected);

    ASSERT_TRUE(waitForStatus(Connected));
    EXPECT_EQ(form->StatusBar1->toolTip(), boardOf(*device));
    EXPECT_EQ(form->StatusBar1->accessibleDescription(), form->StatusBar1->toolTip());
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

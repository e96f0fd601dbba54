// SPDX-License-Identifier: MIT
// Finding the device: the status comes before any poll, and the first poll one wait later.
#include "terminalsession.h"

#include <algorithm>
#include <thread>

namespace e2e {
namespace {

class Connect : public TerminalTest
{
};

// The last enumeration call on the node before the first poll: the search that opened it.
const Request *lastEnumerationBefore(const std::vector<Request> &onDevice, const Request &poll)
{
    const Request *last = nullptr;
    for (const Request &r : onDevice)
        if (r.time < poll.time && r.call != Call::Control)
            last = &r;
    return last;
}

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
    const std::vector<Request> onDevice = onNode(requests(), device->number());
    const Request first = polls(onDevice, device->number()).front();
    const Request *search = lastEnumerationBefore(onDevice, first);
    ASSERT_NE(search, nullptr);
    EXPECT_GE(first.time - search->answered, 50ms);
}

TEST_F(Connect, DevicePluggedInWhileRunningIsFoundWithinAboutOneCycle)
{
    start();
    // A few searches of the empty bus first.
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::count_if(requests(), [](const Request &r) {
                   return r.device == 1 && r.call == Call::ConnectInfo;
               }) >= 3;
    }));
    EXPECT_EQ(status(), NotConnected);
    const auto plugged = Clock::now();
    auto device = plug();
    ASSERT_TRUE(waitForStatus(Connected));
    const std::vector<Request> onDevice = onNode(requests(), device->number());
    ASSERT_FALSE(onDevice.empty());
    // One cycle is 50 ms and a rescan; the rest is room for a loaded machine.
    EXPECT_LT(onDevice.front().time - plugged, 2s);
    ASSERT_TRUE(waitUntil([&] { return !polls(requests(), device->number()).empty(); }));
}

} // namespace
} // namespace e2e

// SPDX-License-Identifier: MIT
// Destroying the window: the device open at the end is closed once, a lost one not again.
#include "terminalsession.h"

namespace e2e {
namespace {

class Shutdown : public TerminalTest
{
};

TEST_F(Shutdown, ClosingWhileConnectedClosesTheHandleOnceWithinACycle)
{
    auto device = plug();
    device->queueOutput("output\r\n");
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    ASSERT_EQ(handleLives().closes, 0);
    const auto closing = Clock::now();
    form.reset();
    // One cycle: the poller's wait and a poll answered at once; the rest is room for load.
    EXPECT_LT(Clock::now() - closing, 3s);
    const handlespy::Lives handles = handleLives();
    EXPECT_EQ(handles.opens, 1);
    EXPECT_EQ(handles.closes, 1);
    EXPECT_TRUE(machine().holders(*device).empty());
}

TEST_F(Shutdown, ClosingAfterAnUnplugDoesNotCloseTheLostHandleAgain)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    machine().unplug(*device);
    ASSERT_TRUE(waitForStatus(NotConnected));
    const std::size_t before = handlespy::eventCount();
    ASSERT_EQ(handleLives().closes, 1);
    form.reset();
    // The shutdown found no handle open: no usb_close at all, so none of a stale handle.
    // The poller may have searched once more before it ended; that found nothing to open.
    for (const handlespy::Event &event : handlespy::events(before))
        EXPECT_NE(event.kind, handlespy::Event::Close);
    EXPECT_EQ(handleLives().closes, 1);
}

} // namespace
} // namespace e2e

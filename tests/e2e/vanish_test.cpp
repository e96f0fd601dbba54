// SPDX-License-Identifier: MIT
// A device unplugged while a search takes it: after the rescan listed it, or as usb_open
// looks for its node. The window must never say it is connected, and no transfer may go to
// what such an open hands out.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"

#include <QStringList>

#include <atomic>
#include <set>

namespace handlespy {
namespace {

const char *nameOf(Moment moment)
{
    return moment == Moment::AfterTheRescan ? "AfterTheRescan" : "AtTheOpen";
}

} // namespace

// Found by GoogleTest next to the type, for the test's parameter.
void PrintTo(Moment moment, std::ostream *out)
{
    *out << nameOf(moment);
}

} // namespace handlespy

namespace e2e {
namespace {

using handlespy::Event;
using handlespy::Moment;

class Vanish : public TerminalTest, public ::testing::WithParamInterface<Moment>
{
protected:
    void TearDown() override
    {
        handlespy::setHook(GetParam(), {});
        TerminalTest::TearDown();
    }

    // Every status text shown while waiting for the condition, one a change.
    QStringList statusesUntil(const std::function<bool()> &condition)
    {
        QStringList seen{status()};
        const bool met = waitUntil([&] {
            if (status() != seen.back())
                seen.append(status());
            return condition();
        });
        EXPECT_TRUE(met) << "time-out";
        return seen;
    }
};

TEST_P(Vanish, NeverShowsConnectedNorPollsTheLostNode)
{
    // umockdev's preload keeps a connection for each open of the lost node.
    checkDescriptors = !machine().capabilities().refusedOpensCostDescriptors;
    auto device = plug();
    device->queueOutput("found again\r\n");
    std::atomic<bool> unplugged = false;
    handlespy::setHook(GetParam(), [&] {
        if (!unplugged.exchange(true))
            machine().unplug(*device);
    });
    const std::size_t firstEvent = handlespy::eventCount();
    start();

    // A few searches after the one that lost it.
    const QStringList seen = statusesUntil(
        [&] { return unplugged && handlespy::eventsOf(Event::Search, firstEvent).size() >= 5; });
    EXPECT_EQ(seen.join(" | ").toStdString(), NotConnected.toStdString());

    // Until the device is back, nothing is polled, and whatever an open handed out was
    // closed at once.
    std::set<const void *> handedOut;
    for (const Event &event : handlespy::events(firstEvent)) {
        if (event.kind == Event::Open && event.handle)
            handedOut.insert(event.handle);
        if (event.kind == Event::Close)
            handedOut.erase(event.handle);
        if (event.kind == Event::Transfer)
            ADD_FAILURE() << "a transfer on a handle of the lost node, result " << event.result;
    }
    EXPECT_TRUE(handedOut.empty()) << "a handle of the lost node left open";

    handlespy::setHook(GetParam(), {});
    machine().replug(device);
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller), "found again\r\n");
}

INSTANTIATE_TEST_SUITE_P(Moments, Vanish,
                         ::testing::Values(Moment::AfterTheRescan, Moment::AtTheOpen),
                         [](const auto &info) { return ::testing::PrintToString(info.param); });

} // namespace
} // namespace e2e

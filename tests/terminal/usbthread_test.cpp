// SPDX-License-Identifier: MIT
// The poller against the libusb test double: what it searches, polls, closes and hands to
// the GUI thread, cycle by cycle.
#include "terminal/usbthread.h"
#include "tests/fakeusb/fakeusb.h"
#include "usb/libusb.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Handoff
{
    QString status; // empty for a block
    QByteArray block;
    Clock::time_point at;
};

class PollerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeUsb::Reset();
        USBInit(Device);
        Device.Connected = 0;
        Bus = FakeUsb::AddBus();
    }

    void TearDown() override
    {
        if (Poller) {
            Poller->Terminate();
            Poller->WaitFor();
        }
        USBCloseDevice(Device);
        Poller.reset();
        EXPECT_EQ(FakeUsb::OpenHandles(), 0);
        EXPECT_TRUE(FakeUsb::Violations().empty());
    }

    void StartPoller()
    {
        Poller = std::make_unique<TUSBThread>(
            Device,
            [this](const QString &text) {
                if (StatusError)
                    throw std::runtime_error("status refused");
                Handoffs.push_back({text, {}, Clock::now()});
            },
            [this](const unsigned char *data, int32_t count) {
                if (BlockError)
                    throw std::runtime_error("Text exceeds memo capacity");
                Handoffs.push_back(
                    {{}, QByteArray(reinterpret_cast<const char *>(data), count), Clock::now()});
            });
        Poller->SetIdlePriority();
    }

    bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    QStringList Statuses() const
    {
        QStringList texts;
        for (const Handoff &handoff : Handoffs)
            if (!handoff.status.isEmpty())
                texts << handoff.status;
        return texts;
    }

    std::vector<QByteArray> Blocks() const
    {
        std::vector<QByteArray> blocks;
        for (const Handoff &handoff : Handoffs)
            if (handoff.status.isEmpty())
                blocks.push_back(handoff.block);
        return blocks;
    }

    static std::vector<FakeUsb::ControlCall> Polls()
    {
        std::vector<FakeUsb::ControlCall> polls;
        for (const FakeUsb::ControlCall &call : FakeUsb::ControlCalls())
            if (call.requestType == 0xC1)
                polls.push_back(call);
        return polls;
    }

    TUSBDevice Device;
    usb_bus *Bus = nullptr;
    std::unique_ptr<TUSBThread> Poller;
    std::vector<Handoff> Handoffs;
    bool StatusError = false;
    bool BlockError = false;
};

const QString Connected = QStringLiteral("Устройство подключено");
const QString NotConnected = QStringLiteral("Устройство не подключено!");

TEST_F(PollerTest, WithoutDeviceSearchesEveryCycleAndShowsNothing)
{
    const auto start = Clock::now();
    StartPoller();
    // Waited for rather than given a fixed time: at idle priority the poller may get no
    // processor at all for a while on a busy machine.
    ASSERT_TRUE(WaitFor([] { return FakeUsb::Calls().findDevices >= 2; }, 30000));
    QTest::qWait(300);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const int searches = FakeUsb::Calls().findDevices;
    EXPECT_GE(searches, 2);
    EXPECT_LE(searches, elapsedMs / 50 + 1); // never more often than one search per 50 ms
    EXPECT_EQ(FakeUsb::Calls().findBusses, searches);
    EXPECT_TRUE(Handoffs.empty());
    EXPECT_EQ(FakeUsb::Calls().controlMsg, 0);
    Poller->Terminate();
    Poller->WaitFor();
    EXPECT_EQ(Device.VendorID, 0x1001);
    EXPECT_EQ(Device.ProductID, 0x6666);
}

TEST_F(PollerTest, FoundDeviceShowsStatusFirstAndPollsOneWaitLater)
{
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    StartPoller();
    ASSERT_TRUE(WaitFor([&] { return Polls().size() >= 3; }));
    ASSERT_FALSE(Handoffs.empty());
    EXPECT_EQ(Handoffs.front().status, Connected);
    EXPECT_EQ(Device.Connected, 1);
    const std::vector<FakeUsb::ControlCall> polls = Polls();
    EXPECT_GE(polls.front().start - Handoffs.front().at, 50ms);
    for (size_t i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i].start - polls[i - 1].start, 50ms) << "poll " << i;
    for (const FakeUsb::ControlCall &poll : polls) {
        EXPECT_EQ(poll.request, 0);
        EXPECT_EQ(poll.value, 0);
        EXPECT_EQ(poll.index, 0);
        EXPECT_EQ(poll.size, 256);
        EXPECT_EQ(poll.timeout, 5000);
    }
    // Nothing was received, so nothing but the status was handed over.
    EXPECT_EQ(Handoffs.size(), 1u);
}

TEST_F(PollerTest, EachNonEmptyAnswerBecomesExactlyOneBlock)
{
    for (const int size : {1, 17, 255, 256}) {
        SCOPED_TRACE(size);
        TearDown();
        Handoffs.clear();
        SetUp();
        FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        FakeUsb::SetControlHandler([size, answered](const FakeUsb::ControlCall &, char *bytes) {
            if (answered->exchange(true))
                return 0;
            for (int i = 0; i < size; ++i)
                bytes[i] = static_cast<char>(255 - i);
            return size;
        });
        StartPoller();
        ASSERT_TRUE(WaitFor([&] { return Polls().size() >= 3; }));
        const std::vector<QByteArray> blocks = Blocks();
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(blocks[0].size(), size);
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(static_cast<unsigned char>(blocks[0][i]), 255 - i);
        EXPECT_EQ(Statuses(), QStringList{Connected});
    }
}

TEST_F(PollerTest, FailedPollClosesOnceShowsNotConnectedAndSearchesAgain)
{
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    auto polls = std::make_shared<std::atomic<int>>(0);
    FakeUsb::SetControlHandler(
        [polls](const FakeUsb::ControlCall &, char *) { return ++*polls == 1 ? -EPIPE : 0; });
    StartPoller();
    ASSERT_TRUE(WaitFor([&] { return Statuses().size() >= 3; }));
    EXPECT_EQ(Statuses().mid(0, 3), (QStringList{Connected, NotConnected, Connected}));
    EXPECT_EQ(FakeUsb::Calls().close, 1);
    EXPECT_EQ(FakeUsb::Calls().open, 2);
    // The search after the loss comes one wait after the status hand-off.
    const FakeUsb::Counters calls = FakeUsb::Calls();
    EXPECT_EQ(calls.findDevices, 2);
    EXPECT_TRUE(Blocks().empty());
}

TEST_F(PollerTest, UnpluggedDeviceIsLostAndFoundAgainWhenReplugged)
{
    struct usb_device *device = FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    FakeUsb::SetControlHandler(
        [gone](const FakeUsb::ControlCall &, char *) { return gone->load() ? -ENODEV : 0; });
    StartPoller();
    ASSERT_TRUE(WaitFor([&] { return Statuses().size() == 1; }));
    gone->store(true);
    FakeUsb::RemoveDevice(device);
    ASSERT_TRUE(WaitFor([&] { return Statuses().size() == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(Statuses().size(), 2) << "no device, so no connection";
    EXPECT_EQ(FakeUsb::Calls().close, 1);
    gone->store(false);
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    ASSERT_TRUE(WaitFor([&] { return Statuses().size() == 3; }));
    EXPECT_EQ(Statuses(), (QStringList{Connected, NotConnected, Connected}));
    const size_t pollsBefore = Polls().size();
    ASSERT_TRUE(WaitFor([&] { return Polls().size() > pollsBefore; }));
}

TEST_F(PollerTest, DeviceThatFailsToOpenIsRetriedEveryCycleAndNeverShown)
{
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666, false);
    StartPoller();
    ASSERT_TRUE(WaitFor([&] { return FakeUsb::Calls().open >= 4; }));
    EXPECT_TRUE(Handoffs.empty());
    EXPECT_EQ(Device.Connected, 0);
    EXPECT_EQ(FakeUsb::Calls().controlMsg, 0);
}

TEST_F(PollerTest, StopDuringSlowTransferDropsItsBlockAndEndsTheLoop)
{
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    auto inFlight = std::make_shared<std::atomic<bool>>(false);
    FakeUsb::SetControlHandler([inFlight](const FakeUsb::ControlCall &, char *bytes) {
        inFlight->store(true);
        std::this_thread::sleep_for(300ms);
        bytes[0] = 'x';
        return 1;
    });
    StartPoller();
    ASSERT_TRUE(WaitFor([&] { return inFlight->load(); }));
    Poller->Terminate();
    // A plain wait, without running the GUI thread's events: it must end by itself.
    Poller->WaitFor();
    EXPECT_TRUE(Poller->isFinished());
    QTest::qWait(100);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(Polls().size(), 1u) << "the transfer in flight ran to its end, and no other";
}

TEST_F(PollerTest, StopRequestedInsideAHandoffEndsTheLoopAtTheEndOfThatCycle)
{
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    Poller = std::make_unique<TUSBThread>(
        Device,
        [this](const QString &text) {
            Handoffs.push_back({text, {}, Clock::now()});
            Poller->Terminate();
        },
        [](const unsigned char *, int32_t) {});
    ASSERT_TRUE(WaitFor([&] { return Poller->isFinished(); }));
    EXPECT_EQ(Statuses(), QStringList{Connected});
    EXPECT_TRUE(Polls().empty());
}

TEST_F(PollerTest, ErrorInAHandoffEndsThePollerQuietly)
{
    for (const bool inBlock : {false, true}) {
        SCOPED_TRACE(inBlock ? "block hand-off" : "status hand-off");
        TearDown();
        Handoffs.clear();
        SetUp();
        FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
        FakeUsb::SetControlHandler([](const FakeUsb::ControlCall &, char *bytes) {
            bytes[0] = 'x';
            return 1;
        });
        StatusError = !inBlock;
        BlockError = inBlock;
        StartPoller();
        ASSERT_TRUE(WaitFor([&] { return Poller->isFinished(); }));
        const FakeUsb::Counters before = FakeUsb::Calls();
        QTest::qWait(150);
        EXPECT_EQ(FakeUsb::Calls().controlMsg, before.controlMsg) << "no further cycle ran";
        EXPECT_EQ(FakeUsb::Calls().findDevices, before.findDevices);
        EXPECT_EQ(Polls().size(), inBlock ? 1u : 0u);
        StatusError = BlockError = false;
    }
}

TEST_F(PollerTest, RunsAtIdlePriority)
{
    FakeUsb::AddDevice(Bus, 0x1001, 0x6666);
    auto policy = std::make_shared<std::atomic<int>>(-1);
    FakeUsb::SetControlHandler([policy](const FakeUsb::ControlCall &, char *) {
        policy->store(sched_getscheduler(0));
        return 0;
    });
    StartPoller();
    ASSERT_TRUE(WaitFor([&] { return policy->load() != -1; }));
    EXPECT_EQ(policy->load(), SCHED_IDLE);
}

} // namespace

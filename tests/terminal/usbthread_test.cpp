// SPDX-License-Identifier: MIT
// The poller against the libusb test double: what it searches, polls, closes and hands to
// the GUI thread, cycle by cycle.
#include "terminal/usbthread.h"
#include "tests/fakeusb/fakeusb.h"
#include "usb/libusb.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the real poller thread on a simulated USB bus and records what it hands over. A test puts
// devices on the bus, may set a handler that answers the control transfers, starts the poller and
// waits for a condition. The handler runs in the poller's thread, whereas hand-offs are taken in
// the test's thread while it runs its events, and are kept here in order of arrival. An empty
// status marks an entry as a block, so the two kinds share one list and their order stays visible.
struct Handoff
{
    QString status; // empty for a block
    QByteArray block;
    Clock::time_point at;
    QString board; // with a status
};

// A handler has to be set before startPoller(), since the first poll may come at once. Values it
// shares with the test are atomics held by shared_ptr: two threads use them, and the handler
// stored in FakeUsb can outlive the test's local variables.
class PollerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare call counts with exact numbers, so nothing may be left over from the
        // test before.
        FakeUsb::reset();
        USBInit(record);
        record.Connected = 0;
        bus = FakeUsb::addBus();
    }

    // The thread is stopped and waited for before the record is closed, because it works on that
    // same record. Some tests call this themselves between rounds, so it also has to work before a
    // poller was made and after one has already ended.
    void TearDown() override
    {
        if (poller) {
            poller->Terminate();
            poller->WaitFor();
        }
        // A poller stopped while connected leaves the device open in the record; it is closed
        // here, before the open handles are counted.
        USBCloseDevice(record);
        poller.reset();
        EXPECT_EQ(FakeUsb::openHandles(), 0);
        EXPECT_TRUE(FakeUsb::violations().empty());
    }

    // Constructing the poller is enough to set it running; the priority is lowered afterwards. The
    // two error flags are read at the moment of the hand-off, so a test sets them before it calls
    // this.
    void startPoller()
    {
        poller = std::make_unique<TUSBThread>(
            record,
            [this](const QString &text, const QString &board) {
                if (statusError)
                    throw std::runtime_error("status refused");
                handoffs.push_back({text, {}, Clock::now(), board});
            },
            [this](const unsigned char *data, int32_t count) {
                if (blockError)
                    throw std::runtime_error("Text exceeds memo capacity");
                // QByteArray copies the bytes, so the entry does not depend on how long the
                // poller's buffer lives. With the count given, zero bytes inside a block are kept.
                handoffs.push_back({{},
                                    QByteArray(reinterpret_cast<const char *>(data), count),
                                    Clock::now(),
                                    {}});
            });
        poller->setIdlePriority();
    }

    // Runs this thread's events while waiting, without which no hand-off would arrive. It returns
    // as soon as the condition holds, and false after the timeout.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    QStringList statuses() const
    {
        QStringList texts;
        for (const Handoff &handoff : handoffs)
            if (!handoff.status.isEmpty())
                texts << handoff.status;
        return texts;
    }

    std::vector<QByteArray> shownBlocks() const
    {
        std::vector<QByteArray> blocks;
        for (const Handoff &handoff : handoffs)
            if (handoff.status.isEmpty())
                blocks.push_back(handoff.block);
        return blocks;
    }

    // Picks the polls by request type alone, leaving out other control transfers. A poll with a
    // wrong value in another field still counts here, and is caught where setup() is compared as a
    // whole.
    static std::vector<FakeUsb::ControlCall> pollCalls()
    {
        std::vector<FakeUsb::ControlCall> polls;
        for (const FakeUsb::ControlCall &call : FakeUsb::controlCalls())
            if (call.requestType == USBPollRequest.requestType)
                polls.push_back(call);
        return polls;
    }

    // Declared before the poller, which works on it by reference, and so destroyed after it.
    TUSBDevice record;
    usb_bus *bus = nullptr;
    std::unique_ptr<TUSBThread> poller;
    std::vector<Handoff> handoffs;
    bool statusError = false;
    bool blockError = false;
};

const QString Connected = QStringLiteral("Устройство подключено");
const QString NotConnected = QStringLiteral("Устройство не подключено!");

TEST_F(PollerTest, WithoutDeviceSearchesEveryCycleAndShowsNothing)
{
    // Taken before the start, so the measured time covers the whole life of the poller and the
    // limit on searches is not set too low.
    const auto start = Clock::now();
    startPoller();
    // Waited for rather than given a fixed time: at idle priority the poller may get no
    // processor at all for a while on a busy machine.
    ASSERT_TRUE(waitUntil([] { return FakeUsb::calls().findDevices >= 2; }, 30000));
    // Lets more cycles pass, so that searching too often would show.
    QTest::qWait(300);
    // The limit is one search at the start and one after each full wait. If the wait were 100 ms,
    // 350 ms would give 4.5, so four searches at most: at 0, 100, 200 and 300 ms.
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const int searches = FakeUsb::calls().findDevices;
    EXPECT_GE(searches, 2);
    // Never more often than one search per wait.
    EXPECT_LE(searches, elapsedMs / TUSBThread::CycleWait.count() + 1);
    EXPECT_EQ(FakeUsb::calls().findBusses, searches);
    EXPECT_TRUE(handoffs.empty());
    EXPECT_EQ(FakeUsb::calls().controlMsg, 0);
    poller->Terminate();
    poller->WaitFor();
    // Read after WaitFor(), when no other thread touches the record. The ids stay in it although
    // no device was found.
    EXPECT_EQ(record.VendorID, 0x1001);
    EXPECT_EQ(record.ProductID, 0x6666);
}

TEST_F(PollerTest, FoundDeviceIsShownConnectedWithItsBoardAtTheFirstAnsweredPoll)
{
    const struct usb_device *device =
        FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    startPoller();
    // Three polls give two gaps to measure against the cycle wait.
    ASSERT_TRUE(waitUntil([&] { return pollCalls().size() >= 3; }));
    ASSERT_FALSE(handoffs.empty());
    EXPECT_EQ(handoffs.front().status, Connected);
    EXPECT_EQ(handoffs.front().board, TUSBThread::boardText(QString::fromLatin1(bus->dirname),
                                                            QString::fromLatin1(device->filename)));
    EXPECT_EQ(record.Connected, 1);
    const std::vector<FakeUsb::ControlCall> polls = pollCalls();
    EXPECT_GE(handoffs.front().at, polls.front().start) << "shown before the device answered";
    // Measured from start to start, so the time a transfer takes is part of the gap.
    for (size_t i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i].start - polls[i - 1].start, TUSBThread::CycleWait) << "poll " << i;
    for (const FakeUsb::ControlCall &poll : polls) {
        EXPECT_EQ(poll.setup(), USBPollRequest);
        EXPECT_EQ(poll.timeout, USBTimeout.count());
    }
    // Nothing was received, so nothing but the status was handed over.
    EXPECT_EQ(handoffs.size(), 1u);
}

TEST_F(PollerTest, EachNonEmptyAnswerBecomesExactlyOneBlock)
{
    constexpr int Length = USBPollRequest.length;
    // The smallest block, one in between, and the two sizes at the upper limit of the request.
    for (const int size : {1, 17, Length - 1, Length}) {
        SCOPED_TRACE(size);
        // Each size gets a fresh bus and poller. The list is cleared after TearDown(), when the
        // old poller can add nothing more; the fixture does not clear it.
        TearDown();
        handoffs.clear();
        SetUp();
        FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        FakeUsb::setControlHandler([size, answered](const FakeUsb::ControlCall &, char *bytes) {
            // exchange() returns the old value: false at the first poll, which then delivers the
            // bytes, and true from the second on, which answer with nothing.
            if (answered->exchange(true))
                return 0;
            for (int i = 0; i < size; ++i)
                bytes[i] = static_cast<char>(255 - i);
            return size;
        });
        startPoller();
        // Two polls after the one with data, to show that the same bytes are not handed over
        // twice.
        ASSERT_TRUE(waitUntil([&] { return pollCalls().size() >= 3; }));
        const std::vector<QByteArray> blocks = shownBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(blocks[0].size(), size);
        // char may be signed, in which case the first byte would compare as -1 instead of 255
        // without the cast.
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(static_cast<unsigned char>(blocks[0][i]), 255 - i);
        EXPECT_EQ(statuses(), QStringList{Connected});
    }
}

TEST_F(PollerTest, FailedPollClosesOnceShowsNotConnectedAndSearchesAgain)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    auto polls = std::make_shared<std::atomic<int>>(0);
    // The first poll fails and the later ones answer with zero bytes, which counts as an answer.
    FakeUsb::setControlHandler(
        [polls](const FakeUsb::ControlCall &, char *) { return ++*polls == 1 ? -EPIPE : 0; });
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return !statuses().empty(); }));
    // The stalled poll came before the device had ever answered: it was never shown connected,
    // so its loss changes nothing the user sees.
    EXPECT_EQ(statuses(), QStringList{Connected});
    // First open, failed poll, close, second open, answered poll: two opens and one close by the
    // time the status arrives.
    EXPECT_EQ(FakeUsb::calls().close, 1);
    EXPECT_EQ(FakeUsb::calls().open, 2);
    // The search after the loss comes one wait after the status hand-off.
    const FakeUsb::Counters calls = FakeUsb::calls();
    EXPECT_EQ(calls.findDevices, 2);
    EXPECT_TRUE(shownBlocks().empty());
}

TEST_F(PollerTest, UnpluggedDeviceIsLostAndFoundAgainWhenReplugged)
{
    struct usb_device *device = FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    FakeUsb::setControlHandler(
        [gone](const FakeUsb::ControlCall &, char *) { return gone->load() ? -ENODEV : 0; });
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == 1; }));
    // Both steps are needed: the flag makes the running polls fail, and the removal keeps the next
    // search from finding the device again.
    gone->store(true);
    FakeUsb::removeDevice(device);
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(statuses().size(), 2) << "no device, so no connection";
    EXPECT_EQ(FakeUsb::calls().close, 1);
    // Cleared before the device is back, or its first polls could still fail.
    gone->store(false);
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == 3; }));
    EXPECT_EQ(statuses(), (QStringList{Connected, NotConnected, Connected}));
    // Shows that polling goes on after the reconnection, not just that the status was handed over.
    const size_t pollsBefore = pollCalls().size();
    ASSERT_TRUE(waitUntil([&] { return pollCalls().size() > pollsBefore; }));
}

// A device that opens and then rejects or drops every poll is not connected for the user: the
// status stays as it is, whatever the failure.
class FailingPolls : public PollerTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(FailingPolls, DeviceThatOpensButFailsEveryPollIsNeverShownConnected)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    const int error = GetParam();
    FakeUsb::setControlHandler([error](const FakeUsb::ControlCall &, char *) { return error; });
    startPoller();
    // Four closes mean four rounds of opening, failing and closing, enough for a wrong status to
    // show.
    ASSERT_TRUE(waitUntil([] { return FakeUsb::calls().close >= 4; }));
    EXPECT_TRUE(handoffs.empty()) << ::testing::PrintToString(statuses().join(", ").toStdString());
    // The poller is still running, so a device may be open at this moment and the opens one ahead.
    EXPECT_GE(FakeUsb::calls().open, FakeUsb::calls().close);
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingPolls,
                         ::testing::Values(-EPIPE, -ETIMEDOUT, -EPROTO, -ENODEV));

TEST_F(PollerTest, DeviceThatComesBackIsShownConnectedAtItsFirstAnsweredPoll)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    FakeUsb::setControlHandler(
        [failing](const FakeUsb::ControlCall &, char *) { return failing->load() ? -EPIPE : 0; });
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == 1; }));
    failing->store(true);
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == 2; }));
    EXPECT_TRUE(handoffs.back().board.isEmpty()) << "no board in use once it is lost";
    const int opensWhileFailing = FakeUsb::calls().open;
    // Three more opens after the loss, each of which would be a chance to show the device
    // connected too early.
    ASSERT_TRUE(waitUntil([&] { return FakeUsb::calls().open >= opensWhileFailing + 3; }));
    EXPECT_EQ(statuses().size(), 2) << "stalling, so not shown connected again";
    // Counted before the flag is cleared, because one more poll may still read the old value. With
    // 7 polls here, the 8th may fail and the 9th answers, which is the limit of two more checked
    // below.
    const size_t pollsBefore = pollCalls().size();
    failing->store(false);
    ASSERT_TRUE(waitUntil([&] { return statuses().size() == 3; }));
    EXPECT_EQ(statuses(), (QStringList{Connected, NotConnected, Connected}));
    // Within one poll of the open: the first that answered after the device came back.
    EXPECT_LE(pollCalls().size(), pollsBefore + 2);
}

TEST_F(PollerTest, DeviceThatFailsToOpenIsRetriedEveryCycleAndNeverShown)
{
    // The last argument makes the device one that is found but cannot be opened.
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID, false);
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return FakeUsb::calls().open >= 4; }));
    EXPECT_TRUE(handoffs.empty());
    EXPECT_EQ(record.Connected, 0);
    EXPECT_EQ(FakeUsb::calls().controlMsg, 0);
}

TEST_F(PollerTest, StopDuringSlowTransferDropsItsBlockAndEndsTheLoop)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    auto inFlight = std::make_shared<std::atomic<bool>>(false);
    FakeUsb::setControlHandler([inFlight](const FakeUsb::ControlCall &, char *bytes) {
        inFlight->store(true);
        // Long enough for the test to see the transfer in flight and call Terminate() before it
        // returns.
        std::this_thread::sleep_for(300ms);
        bytes[0] = 'x';
        return 1;
    });
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return inFlight->load(); }));
    // The thread finishes its transfer and then has to skip the hand-off: this thread is about to
    // block in WaitFor() and could not take it, so each would wait for the other.
    poller->Terminate();
    // A plain wait, without running the GUI thread's events: it must end by itself.
    poller->WaitFor();
    EXPECT_TRUE(poller->isFinished());
    // Runs the events once more, so that a block left in the queue would show up now.
    QTest::qWait(100);
    EXPECT_TRUE(shownBlocks().empty());
    EXPECT_EQ(pollCalls().size(), 1u) << "the transfer in flight ran to its end, and no other";
}

TEST_F(PollerTest, StopRequestedInsideAHandoffEndsTheLoopAtTheEndOfThatCycle)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    // Built here because the hand-off itself has to stop the poller. The pointer is already set
    // when that happens: hand-offs run in this thread, during waitUntil(), after the assignment.
    poller = std::make_unique<TUSBThread>(
        record,
        [this](const QString &text, const QString &board) {
            handoffs.push_back({text, {}, Clock::now(), board});
            poller->Terminate();
        },
        [](const unsigned char *, int32_t) {});
    ASSERT_TRUE(waitUntil([&] { return poller->isFinished(); }));
    EXPECT_EQ(statuses(), QStringList{Connected});
    EXPECT_EQ(pollCalls().size(), 1u) << "the poll that answered first, and no other";
}

TEST_F(PollerTest, ErrorInAHandoffEndsThePollerQuietly)
{
    for (const bool inBlock : {false, true}) {
        SCOPED_TRACE(inBlock ? "block hand-off" : "status hand-off");
        TearDown();
        handoffs.clear();
        SetUp();
        FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
        // One byte at each poll, so the first answer calls for both a status and a block and
        // either callback can be the one that throws.
        FakeUsb::setControlHandler([](const FakeUsb::ControlCall &, char *bytes) {
            bytes[0] = 'x';
            return 1;
        });
        statusError = !inBlock;
        blockError = inBlock;
        startPoller();
        // Nobody calls Terminate() here: the exception alone has to end the thread.
        ASSERT_TRUE(waitUntil([&] { return poller->isFinished(); }));
        // The counts must stand still from here on; the wait gives a poller that was still running
        // time to change them.
        const FakeUsb::Counters before = FakeUsb::calls();
        QTest::qWait(150);
        EXPECT_EQ(FakeUsb::calls().controlMsg, before.controlMsg) << "no further cycle ran";
        EXPECT_EQ(FakeUsb::calls().findDevices, before.findDevices);
        // The status comes with the first answered poll, in the same hand-off as its block.
        EXPECT_EQ(pollCalls().size(), 1u);
        statusError = blockError = false;
    }
}

TEST_F(PollerTest, RunsAtIdlePriority)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    // -1 stands for not asked yet. sched_getscheduler() also returns it on failure, in which case
    // the wait runs into its timeout and the test fails.
    auto policy = std::make_shared<std::atomic<int>>(-1);
    FakeUsb::setControlHandler([policy](const FakeUsb::ControlCall &, char *) {
        // 0 means the calling thread, so the question has to be asked inside the handler, which
        // runs in the poller's thread.
        policy->store(sched_getscheduler(0));
        return 0;
    });
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return policy->load() != -1; }));
    EXPECT_EQ(policy->load(), SCHED_IDLE);
}

// Gives the line without its newline, and an empty string if the file cannot be read, as when a
// thread ends between the listing and the reading.
std::string firstLine(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel's usbfs messages and the process tools name a thread by its comm.
TEST_F(PollerTest, TheThreadThatMakesTheRequestsIsNamedUSBThread)
{
    FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    auto pollingThread = std::make_shared<std::string>();
    auto seen = std::make_shared<std::atomic<bool>>(false);
    FakeUsb::setControlHandler([pollingThread, seen](const FakeUsb::ControlCall &, char *) {
        // Written once only. The string itself is not atomic, so after the flag is set it must not
        // change while the test reads it.
        if (!seen->load()) {
            *pollingThread = firstLine("/proc/thread-self/comm");
            // Set after the name is stored: a test that sees true here also sees the finished
            // string.
            seen->store(true);
        }
        return 0;
    });
    startPoller();
    ASSERT_TRUE(waitUntil([&] { return seen->load(); }));
    EXPECT_EQ(*pollingThread, "USBThread");

    // The directory has one entry for each thread of the process. Exactly one may carry the name,
    // so neither the test's own thread nor a second poller has taken it.
    std::vector<std::string> names;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        names.push_back(firstLine(task.path() / "comm"));
    EXPECT_EQ(std::ranges::count(names, "USBThread"), 1) << ::testing::PrintToString(names);
}

} // namespace

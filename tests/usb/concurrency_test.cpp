// SPDX-License-Identifier: MIT
// The poller and the window's key handler share the record from two threads.
#include "linkfixture.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <semaphore>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Far beyond any scheduling delay: reaching it means the other side never came.
constexpr auto Patience = 10s;

TEST_F(LinkTest, KeyRequestRunsWhilePollRequestWaits)
{
    openDebugDevice();
    std::binary_semaphore pollRunning{0}, keySent{0};
    FakeUsb::setControlHandler([&](const FakeUsb::ControlCall &call, char *) {
        if (call.requestType == USBRequestTypeOut) {
            keySent.release();
            return 1;
        }
        pollRunning.release();
        return keySent.try_acquire_for(Patience) ? 4 : -ETIMEDOUT;
    });

    int32_t pollResult = 0;
    std::jthread poller([&] { pollRequest(record, &pollResult); });
    ASSERT_TRUE(pollRunning.try_acquire_for(Patience));
    int32_t keyResult = 0;
    EXPECT_TRUE(keyRequest(record, &keyResult));
    poller.join();

    EXPECT_EQ(keyResult, 1);
    EXPECT_EQ(pollResult, 4);
}

TEST_F(LinkTest, CloseWaitsForTheRunningTransfer)
{
    openDebugDevice();
    std::binary_semaphore pollRunning{0}, answer{0};
    FakeUsb::setControlHandler([&](const FakeUsb::ControlCall &, char *) {
        pollRunning.release();
        return answer.try_acquire_for(Patience) ? 5 : -ETIMEDOUT;
    });

    int32_t pollResult = 0;
    std::jthread poller([&] { pollRequest(record, &pollResult); });
    ASSERT_TRUE(pollRunning.try_acquire_for(Patience));
    std::atomic<bool> closed = false;
    std::jthread closer([&] { closed = USBCloseDevice(record); });
    // Time for a close that did not wait to run into the transfer.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(closed);
    answer.release();
    poller.join();
    closer.join();

    EXPECT_EQ(pollResult, 5);
    EXPECT_TRUE(closed);
    EXPECT_EQ(FakeUsb::openHandles(), 0);
}

// The poller polls, loses and finds the device again while keys are sent from a second thread.
// The fake echoes each request's value as its count, so every caller can tell its own result
// from the other's; it also reports any close or search during a transfer.
TEST_F(LinkTest, TwoThreadsEachGetTheirOwnCount)
{
    openDebugDevice();
    std::atomic<int> running = 0;
    FakeUsb::setControlHandler([&running](const FakeUsb::ControlCall &call, char *) {
        // Wait a little for the other thread's transfer, so that the two often store their
        // counts at the same moment.
        ++running;
        const auto until = std::chrono::steady_clock::now() + 50us;
        while (running < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        --running;
        return call.value;
    });
    constexpr int Polls = 20000, PollsPerConnection = 25, KeysPerPoll = 4;
    constexpr int32_t KeyValues = 0x8000; // keys count from here, polls below

    std::atomic<int> pollsStarted = 0, foreignCounts = 0, keysSent = 0;
    std::atomic<bool> polling = true;
    std::jthread keys([&] {
        for (int key = 0; polling; ++key) {
            while (polling && key >= KeysPerPoll * pollsStarted) // keeps the fake's log small
                std::this_thread::yield();
            const int32_t value = KeyValues + key % KeyValues;
            int32_t result = -1;
            if (!USBControlOut(record, 0, value, 0, USBKeyRequest.length, &result))
                continue; // the poller has the device closed just now
            ++keysSent;
            foreignCounts += result != value;
        }
    });
    int failedPolls = 0;
    for (int32_t poll = 0; poll < Polls; ++poll) {
        if (poll % PollsPerConnection == 0) {
            USBCloseDevice(record);
            failedPolls += !USBOpenDevice(record);
        }
        ++pollsStarted;
        int32_t result = -1;
        failedPolls += !USBControlIn(record, 0, poll, 0, USBPollRequest.length, &result);
        foreignCounts += result != poll;
    }
    polling = false;
    keys.join();
    EXPECT_TRUE(USBCloseDevice(record));

    EXPECT_EQ(failedPolls, 0);
    EXPECT_EQ(foreignCounts, 0);
    EXPECT_GT(keysSent, 0);
    EXPECT_EQ(FakeUsb::calls().close, FakeUsb::calls().open);
    EXPECT_EQ(FakeUsb::openHandles(), 0);
}

} // namespace

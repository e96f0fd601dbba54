// SPDX-License-Identifier: MIT
#include "linkfixture.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Checks control transfers through the link: what reaches the library, what comes back, and how
// the record's Count follows the result. A Direction bundles a transfer function with its request
// type and buffer, so TransferTest runs the same checks on USBControlIn and USBControlOut. Each
// test that transfers opens the debug device first, then installs a handler that plays the
// device's part. The later tests cover the poll and key requests and pin the channel's constants
// to literal numbers.
struct Direction
{
    const char *name;
    bool (*transfer)(TUSBDevice &, int32_t, int32_t, int32_t, int32_t, int32_t *);
    int requestType;
    // A pointer to member, so that a case can name the buffer before any record exists; a test
    // applies it to its own record.
    unsigned char (TUSBDevice::*buffer)[USBBufferSize];
};

void PrintTo(const Direction &direction, std::ostream *os)
{
    *os << direction.name;
}

class TransferTest : public LinkTest, public ::testing::WithParamInterface<Direction>
{
protected:
    bool transfer(int32_t request, int32_t value, int32_t index, int32_t size, int32_t *result)
    {
        return GetParam().transfer(record, request, value, index, size, result);
    }
};

TEST_P(TransferTest, WithoutHandleMakesNoTransfer)
{
    // Marker values that no transfer would leave by chance: both must survive a call that is
    // refused for want of a handle.
    record.Count = 77;
    int32_t result = 99;
    EXPECT_FALSE(transfer(0, 0, 0, 1, &result));
    EXPECT_EQ(record.Count, 77);
    EXPECT_EQ(result, 99);
    EXPECT_EQ(FakeUsb::calls().controlMsg, 0);
}

TEST_P(TransferTest, PassesItsArgumentsAndBufferUnchanged)
{
    struct usb_device *device = openDebugDevice();
    const char *bytes = nullptr;
    // The handler keeps the address it was given, which is later compared with the record's own
    // buffer to show that no copy was passed.
    FakeUsb::setControlHandler([&bytes](const FakeUsb::ControlCall &, char *given) {
        bytes = given;
        return 3;
    });

    int32_t result = -1;
    // The arguments all differ, so two swapped ones would show; 0xBEEF has its top bit set, so
    // narrowing to a signed 16-bit value would show too.
    EXPECT_TRUE(transfer(0xA5, 0xBEEF, 0x0102, USBBufferSize, &result));

    const std::vector<FakeUsb::ControlCall> calls = FakeUsb::controlCalls();
    ASSERT_EQ(calls.size(), 1u);
    const FakeUsb::ControlCall &call = calls[0];
    EXPECT_EQ(call.handle, record.Handle);
    EXPECT_EQ(call.device, device);
    EXPECT_EQ(call.requestType, GetParam().requestType);
    EXPECT_EQ(call.request, 0xA5);
    EXPECT_EQ(call.value, 0xBEEF);
    EXPECT_EQ(call.index, 0x0102);
    EXPECT_EQ(call.size, USBBufferSize);
    EXPECT_EQ(call.timeout, USBTimeout.count());
    EXPECT_EQ(bytes, reinterpret_cast<const char *>(record.*GetParam().buffer));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(record.Count, 3);
}

TEST_P(TransferTest, NegativeResultFailsAndStaysInCount)
{
    openDebugDevice();
    FakeUsb::setControlHandler([](const FakeUsb::ControlCall &, char *) { return -ETIMEDOUT; });

    int32_t result = 0;
    EXPECT_FALSE(transfer(0, 0, 0, 1, &result));
    EXPECT_EQ(result, -ETIMEDOUT);
    EXPECT_EQ(record.Count, -ETIMEDOUT);

    // Cleared so that the last check cannot pass on the earlier call's value; the null result
    // pointer shows that Count is kept without one.
    record.Count = 0;
    EXPECT_FALSE(transfer(0, 0, 0, 1, nullptr));
    EXPECT_EQ(record.Count, -ETIMEDOUT);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, TransferTest,
    ::testing::Values(Direction{"In", USBControlIn, USBRequestTypeIn, &TUSBDevice::InBuffer},
                      Direction{"Out", USBControlOut, USBRequestTypeOut, &TUSBDevice::OutBuffer}),
    [](const ::testing::TestParamInfo<Direction> &info) { return info.param.name; });

class PollRequestTest : public LinkTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(PollRequestTest, StoresTheAnswerAtTheStartOfInBuffer)
{
    const int answered = GetParam();
    openDebugDevice();
    // The filler marks bytes the transfer should not touch: after an answer of 1, everything from
    // InBuffer[1] on must still be 0xEE.
    std::fill(std::begin(record.InBuffer), std::end(record.InBuffer), 0xEE);
    FakeUsb::setControlHandler([answered](const FakeUsb::ControlCall &, char *bytes) {
        // With 256 bytes the values run from 0 to 255. Those above 127 may be negative as char,
        // but read back from the unsigned buffer they equal i again.
        for (int i = 0; i < answered; ++i)
            bytes[i] = static_cast<char>(i);
        return answered;
    });

    int32_t result = -1;
    EXPECT_TRUE(pollRequest(record, &result));
    EXPECT_EQ(result, answered);
    EXPECT_EQ(record.Count, answered);
    for (int i = 0; i < answered; ++i)
        ASSERT_EQ(record.InBuffer[i], i) << "byte " << i;
    EXPECT_THAT(std::vector<unsigned char>(record.InBuffer + answered, std::end(record.InBuffer)),
                Each(0xEE));
}

// An empty answer is a success with Count 0, not a failure; the last value fills the whole
// requested length.
INSTANTIATE_TEST_SUITE_P(Answers, PollRequestTest, ::testing::Values(0, 1, USBPollRequest.length));

TEST_F(LinkTest, KeyRequestSendsTheFirstByteOfOutBuffer)
{
    openDebugDevice();
    record.OutBuffer[0] = 0xE9;
    // A second byte that must stay behind: if more than one byte were sent, dataOut would hold
    // 0x55 as well.
    record.OutBuffer[1] = 0x55;
    FakeUsb::setControlHandler([](const FakeUsb::ControlCall &call, char *) { return call.size; });

    EXPECT_TRUE(keyRequest(record));
    const std::vector<FakeUsb::ControlCall> calls = FakeUsb::controlCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].dataOut, ElementsAre(0xE9));
    EXPECT_EQ(record.Count, 1);
}

// The debug channel as the firmware knows it, in the bytes of the setup packets and the
// time-out: every other test names these, this one states them.
TEST(DebugChannel, RequestsAreTheWiresBytes)
{
    // Written as literals on purpose, since a comparison with other named constants would follow a
    // mistaken change to them.
    EXPECT_EQ(USBPollRequest, (USBSetup{0xC1, 0, 0, 0, 256}));
    EXPECT_EQ(USBKeyRequest, (USBSetup{0x40, 0, 0, 0, 1}));
    EXPECT_EQ(USBTimeout, std::chrono::milliseconds(5000));
}

} // namespace

// SPDX-License-Identifier: MIT
#include "linkfixture.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using ::testing::Each;
using ::testing::ElementsAre;

struct Direction
{
    const char *name;
    bool (*transfer)(TUSBDevice &, int32_t, int32_t, int32_t, int32_t, int32_t *);
    int requestType;
    unsigned char (TUSBDevice::*buffer)[USBBufferSize];
};

void PrintTo(const Direction &direction, std::ostream *os)
{
    *os << direction.name;
}

class TransferTest : public LinkTest, public ::testing::WithParamInterface<Direction>
{
protected:
    bool Transfer(int32_t request, int32_t value, int32_t index, int32_t size, int32_t *result)
    {
        return GetParam().transfer(Device, request, value, index, size, result);
    }
};

TEST_P(TransferTest, WithoutHandleMakesNoTransfer)
{
    Device.Count = 77;
    int32_t result = 99;
    EXPECT_FALSE(Transfer(0, 0, 0, 1, &result));
    EXPECT_EQ(Device.Count, 77);
    EXPECT_EQ(result, 99);
    EXPECT_EQ(FakeUsb::Calls().controlMsg, 0);
}

TEST_P(TransferTest, PassesItsArgumentsAndBufferUnchanged)
{
    struct usb_device *device = OpenDebugDevice();
    const char *bytes = nullptr;
    FakeUsb::SetControlHandler([&bytes](const FakeUsb::ControlCall &, char *given) {
        bytes = given;
        return 3;
    });

    int32_t result = -1;
    EXPECT_TRUE(Transfer(0xA5, 0xBEEF, 0x0102, USBBufferSize, &result));

    const std::vector<FakeUsb::ControlCall> calls = FakeUsb::ControlCalls();
    ASSERT_EQ(calls.size(), 1u);
    const FakeUsb::ControlCall &call = calls[0];
    EXPECT_EQ(call.handle, Device.Handle);
    EXPECT_EQ(call.device, device);
    EXPECT_EQ(call.requestType, GetParam().requestType);
    EXPECT_EQ(call.request, 0xA5);
    EXPECT_EQ(call.value, 0xBEEF);
    EXPECT_EQ(call.index, 0x0102);
    EXPECT_EQ(call.size, USBBufferSize);
    EXPECT_EQ(call.timeout, 5000);
    EXPECT_EQ(bytes, reinterpret_cast<const char *>(Device.*GetParam().buffer));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(Device.Count, 3);
}

TEST_P(TransferTest, NegativeResultFailsAndStaysInCount)
{
    OpenDebugDevice();
    FakeUsb::SetControlHandler([](const FakeUsb::ControlCall &, char *) { return -ETIMEDOUT; });

    int32_t result = 0;
    EXPECT_FALSE(Transfer(0, 0, 0, 1, &result));
    EXPECT_EQ(result, -ETIMEDOUT);
    EXPECT_EQ(Device.Count, -ETIMEDOUT);

    Device.Count = 0;
    EXPECT_FALSE(Transfer(0, 0, 0, 1, nullptr));
    EXPECT_EQ(Device.Count, -ETIMEDOUT);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, TransferTest,
    ::testing::Values(Direction{"In", USBControlIn, 0xC1, &TUSBDevice::InBuffer},
                      Direction{"Out", USBControlOut, 0x40, &TUSBDevice::OutBuffer}),
    [](const ::testing::TestParamInfo<Direction> &info) { return info.param.name; });

class PollRequestTest : public LinkTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(PollRequestTest, StoresTheAnswerAtTheStartOfInBuffer)
{
    const int answered = GetParam();
    OpenDebugDevice();
    std::fill(std::begin(Device.InBuffer), std::end(Device.InBuffer), 0xEE);
    FakeUsb::SetControlHandler([answered](const FakeUsb::ControlCall &, char *bytes) {
        for (int i = 0; i < answered; ++i)
            bytes[i] = static_cast<char>(i);
        return answered;
    });

    int32_t result = -1;
    EXPECT_TRUE(USBControlIn(Device, 0, 0, 0, 256, &result));
    EXPECT_EQ(result, answered);
    EXPECT_EQ(Device.Count, answered);
    for (int i = 0; i < answered; ++i)
        ASSERT_EQ(Device.InBuffer[i], i) << "byte " << i;
    EXPECT_THAT(std::vector<unsigned char>(Device.InBuffer + answered, std::end(Device.InBuffer)),
                Each(0xEE));
}

INSTANTIATE_TEST_SUITE_P(Answers, PollRequestTest, ::testing::Values(0, 1, 256));

TEST_F(LinkTest, KeyRequestSendsTheFirstByteOfOutBuffer)
{
    OpenDebugDevice();
    Device.OutBuffer[0] = 0xE9;
    Device.OutBuffer[1] = 0x55;
    FakeUsb::SetControlHandler([](const FakeUsb::ControlCall &call, char *) { return call.size; });

    EXPECT_TRUE(USBControlOut(Device, 0, 0, 0, 1));
    const std::vector<FakeUsb::ControlCall> calls = FakeUsb::ControlCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].dataOut, ElementsAre(0xE9));
    EXPECT_EQ(Device.Count, 1);
}

} // namespace

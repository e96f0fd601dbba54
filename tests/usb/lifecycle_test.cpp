// SPDX-License-Identifier: MIT
#include "linkfixture.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using ::testing::Each;

TEST(DeviceRecord, StartsZeroFilled)
{
    EXPECT_EQ(USBDevice.Connected, 0);
    EXPECT_EQ(USBDevice.Bus, nullptr);
    EXPECT_EQ(USBDevice.Dev, nullptr);
    EXPECT_EQ(USBDevice.Handle, nullptr);
    EXPECT_EQ(USBDevice.VendorID, 0);
    EXPECT_EQ(USBDevice.ProductID, 0);
    EXPECT_EQ(USBDevice.Count, 0);
    EXPECT_THAT(
        std::vector<unsigned char>(std::begin(USBDevice.OutBuffer), std::end(USBDevice.OutBuffer)),
        Each(0));
    EXPECT_THAT(
        std::vector<unsigned char>(std::begin(USBDevice.InBuffer), std::end(USBDevice.InBuffer)),
        Each(0));
}

TEST_F(LinkTest, InitClearsDevAndHandleOnly)
{
    static usb_bus bus;
    static struct usb_device device;
    Device.Connected = 1;
    Device.Bus = &bus;
    Device.Dev = &device;
    Device.Handle = reinterpret_cast<usb_dev_handle *>(&device);
    Device.Count = -7;
    std::fill(std::begin(Device.OutBuffer), std::end(Device.OutBuffer), 0x4F);
    std::fill(std::begin(Device.InBuffer), std::end(Device.InBuffer), 0x49);

    USBInit(Device);

    EXPECT_EQ(Device.Dev, nullptr);
    EXPECT_EQ(Device.Handle, nullptr);
    EXPECT_EQ(Device.Connected, 1);
    EXPECT_EQ(Device.Bus, &bus);
    EXPECT_EQ(Device.VendorID, DebugVendor);
    EXPECT_EQ(Device.ProductID, DebugProduct);
    EXPECT_EQ(Device.Count, -7);
    EXPECT_THAT(
        std::vector<unsigned char>(std::begin(Device.OutBuffer), std::end(Device.OutBuffer)),
        Each(0x4F));
    EXPECT_THAT(std::vector<unsigned char>(std::begin(Device.InBuffer), std::end(Device.InBuffer)),
                Each(0x49));
    const FakeUsb::Counters calls = FakeUsb::Calls();
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(calls.close, 0);
}

TEST_F(LinkTest, CloseWithoutHandleCallsNothing)
{
    EXPECT_FALSE(USBCloseDevice(Device));
    EXPECT_EQ(FakeUsb::Calls().close, 0);
}

TEST_F(LinkTest, CloseReleasesTheHandleOnce)
{
    usb_bus *bus = OpenDebugDevice()->bus;

    EXPECT_TRUE(USBCloseDevice(Device));
    EXPECT_EQ(Device.Handle, nullptr);
    EXPECT_EQ(Device.Dev, nullptr);
    EXPECT_EQ(Device.Bus, bus);
    EXPECT_EQ(FakeUsb::OpenHandles(), 0);

    EXPECT_FALSE(USBCloseDevice(Device));
    EXPECT_EQ(FakeUsb::Calls().close, 1);
}

TEST_F(LinkTest, FailedCloseStillGivesUpTheHandle)
{
    OpenDebugDevice();
    FakeUsb::SetCloseResult(-EIO);

    EXPECT_FALSE(USBCloseDevice(Device));
    EXPECT_EQ(Device.Handle, nullptr);
    EXPECT_EQ(Device.Dev, nullptr);

    EXPECT_FALSE(USBCloseDevice(Device));
    EXPECT_FALSE(USBControlIn(Device, 0, 0, 0, 256));
    EXPECT_FALSE(USBControlOut(Device, 0, 0, 0, 1));
    EXPECT_EQ(FakeUsb::Calls().close, 1);
    EXPECT_EQ(FakeUsb::Calls().controlMsg, 0);
    EXPECT_EQ(FakeUsb::OpenHandles(), 0);
}

} // namespace

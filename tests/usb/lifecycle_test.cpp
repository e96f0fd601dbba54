// SPDX-License-Identifier: MIT
#include "linkfixture.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using ::testing::Each;

// Reads the program's global record without a fixture, so nothing may write to it earlier in the
// same process.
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

// Each field gets a recognisable non-zero value first, so that clearing one too many shows.
TEST_F(LinkTest, InitClearsDevAndHandleOnly)
{
    static usb_bus bus;
    static struct usb_device device;
    record.Connected = 1;
    record.Bus = &bus;
    record.Dev = &device;
    // Only an address to compare; no handle was opened, so it must never reach the library.
    record.Handle = reinterpret_cast<usb_dev_handle *>(&device);
    record.Count = -7;
    std::fill(std::begin(record.OutBuffer), std::end(record.OutBuffer), 0x4F);
    std::fill(std::begin(record.InBuffer), std::end(record.InBuffer), 0x49);

    USBInit(record);

    EXPECT_EQ(record.Dev, nullptr);
    EXPECT_EQ(record.Handle, nullptr);
    EXPECT_EQ(record.Connected, 1);
    EXPECT_EQ(record.Bus, &bus);
    EXPECT_EQ(record.VendorID, DebugVendor);
    EXPECT_EQ(record.ProductID, DebugProduct);
    EXPECT_EQ(record.Count, -7);
    EXPECT_THAT(
        std::vector<unsigned char>(std::begin(record.OutBuffer), std::end(record.OutBuffer)),
        Each(0x4F));
    EXPECT_THAT(std::vector<unsigned char>(std::begin(record.InBuffer), std::end(record.InBuffer)),
                Each(0x49));
    const FakeUsb::Counters calls = FakeUsb::calls();
    EXPECT_EQ(calls.init, 1);
    // The old handle is forgotten, not closed, so USBInit belongs before the device is opened.
    EXPECT_EQ(calls.close, 0);
}

TEST_F(LinkTest, CloseWithoutHandleCallsNothing)
{
    // False means that nothing was closed; without a handle the library is not called.
    EXPECT_FALSE(USBCloseDevice(record));
    EXPECT_EQ(FakeUsb::calls().close, 0);
}

TEST_F(LinkTest, CloseReleasesTheHandleOnce)
{
    // Taken before the close, which clears the record's Dev but must leave its Bus.
    usb_bus *bus = openDebugDevice()->bus;

    EXPECT_TRUE(USBCloseDevice(record));
    EXPECT_EQ(record.Handle, nullptr);
    EXPECT_EQ(record.Dev, nullptr);
    EXPECT_EQ(record.Bus, bus);
    EXPECT_EQ(FakeUsb::openHandles(), 0);

    EXPECT_FALSE(USBCloseDevice(record));
    EXPECT_EQ(FakeUsb::calls().close, 1);
}

TEST_F(LinkTest, FailedCloseStillGivesUpTheHandle)
{
    openDebugDevice();
    FakeUsb::setCloseResult(-EIO);

    // False here reports the failed close, yet the handle is gone: trying again could close it
    // twice.
    EXPECT_FALSE(USBCloseDevice(record));
    EXPECT_EQ(record.Handle, nullptr);
    EXPECT_EQ(record.Dev, nullptr);

    EXPECT_FALSE(USBCloseDevice(record));
    // Both requests stop at the null handle, so no transfer reaches the library.
    EXPECT_FALSE(pollRequest(record));
    EXPECT_FALSE(keyRequest(record));
    EXPECT_EQ(FakeUsb::calls().close, 1);
    EXPECT_EQ(FakeUsb::calls().controlMsg, 0);
    EXPECT_EQ(FakeUsb::openHandles(), 0);
}

} // namespace

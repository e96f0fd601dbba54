// SPDX-License-Identifier: MIT
// A fresh device record over an empty fake bus system; any misuse of the library that the
// fake saw during a test fails it.
#pragma once

#include "tests/fakeusb/fakeusb.h"
#include "usb/libusb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

constexpr uint16_t DebugVendor = 0x1001;
constexpr uint16_t DebugProduct = 0x6666;

// The poller's and the window's requests, made as they make them.
inline bool pollRequest(TUSBDevice &record, int32_t *result = nullptr)
{
    constexpr USBSetup poll = USBPollRequest;
    return USBControlIn(record, poll.request, poll.value, poll.index, poll.length, result);
}
inline bool keyRequest(TUSBDevice &record, int32_t *result = nullptr)
{
    constexpr USBSetup key = USBKeyRequest;
    return USBControlOut(record, key.request, key.value, key.index, key.length, result);
}

class LinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeUsb::reset();
        record.VendorID = DebugVendor;
        record.ProductID = DebugProduct;
    }

    void TearDown() override { EXPECT_THAT(FakeUsb::violations(), ::testing::IsEmpty()); }

    // Plugs the debug device into a bus of its own and opens it through the link.
    struct usb_device *openDebugDevice()
    {
        struct usb_device *device =
            FakeUsb::addDevice(FakeUsb::addBus(), DebugVendor, DebugProduct);
        EXPECT_TRUE(USBOpenDevice(record));
        return device;
    }

    TUSBDevice record;
};

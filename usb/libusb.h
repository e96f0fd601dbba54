// SPDX-License-Identifier: MIT
// The device link: the one record of the debug device and the five routines on it.
// A thin layer over the libusb 0.1 API; control transfers on endpoint 0 only.
#pragma once

#include "usb/debugchannel.h"
#include "usb/devicenode.h"
#include "usb/interfaceclaim.h"

#include <usb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>

constexpr int USBBufferSize = 2048;

struct TUSBDevice
{
    uint8_t Connected = 0; // 0 = not connected, 1 = connected; the poller's own flag
    struct usb_bus *Bus = nullptr;
    struct usb_device *Dev = nullptr;
    usb_dev_handle *Handle = nullptr; // nullptr = no device open
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    // Raw result of the latest transfer. Atomic because the two transfers may store it
    // at the same moment from two threads.
    std::atomic<int32_t> Count{0};
    unsigned char OutBuffer[USBBufferSize] = {};
    unsigned char InBuffer[USBBufferSize] = {};

    // While Handle is open: its node, held and locked, and what sysfs says of its interface.
    // Both are let go with the handle.
    std::unique_ptr<DeviceNode> node;
    std::unique_ptr<InterfaceClaim> claim;

    // Transfers hold it shared, search and close hold it alone: a handle is never
    // replaced or closed while a transfer on it runs.
    std::shared_mutex lock;
};

extern TUSBDevice USBDevice;

void USBInit(TUSBDevice &Device);
bool USBOpenDevice(TUSBDevice &Device);
bool USBCloseDevice(TUSBDevice &Device);
// Result, where given, receives this call's own byte count (or negative error), which
// Count may already have lost to the other thread's transfer. With no handle open neither
// is touched.
bool USBControlIn(TUSBDevice &Device, int32_t Request, int32_t Value, int32_t Index, int32_t Size,
                  int32_t *Result = nullptr);
bool USBControlOut(TUSBDevice &Device, int32_t Request, int32_t Value, int32_t Index, int32_t Size,
                   int32_t *Result = nullptr);

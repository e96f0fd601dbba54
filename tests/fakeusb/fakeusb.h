// SPDX-License-Identifier: MIT
// A test double of the libusb 0.1 API. Linking `fakeusb` in place of libusb gives code built
// against <usb.h> buses, devices and control transfers that the test sets up and watches.
#pragma once

#include "usb/debugchannel.h"

#include <usb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace FakeUsb {

struct ControlCall
{
    usb_dev_handle *handle;
    struct usb_device *device;
    int requestType, request, value, index, size, timeout;
    std::vector<unsigned char> dataOut;          // OUT data stage as sent
    std::chrono::steady_clock::time_point start; // when usb_control_msg was entered

    // The setup packet asked for.
    USBSetup setup() const
    {
        return {static_cast<std::uint8_t>(requestType), static_cast<std::uint8_t>(request),
                static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index),
                static_cast<std::uint16_t>(size)};
    }
};

// Decides a transfer's result; may fill `bytes` (size bytes) for an IN request; may block
// (sleep) to model a slow or silent device. Runs on the caller's thread.
using ControlHandler = std::function<int(const ControlCall &call, char *bytes)>;

// No buses, the default handler (returns 0), close result 0, counters zero, no violations.
// Only while no other thread is inside the fake.
void reset();
// Appended to the bus list.
usb_bus *addBus();
// Appended to the bus's device list; `opens` false makes usb_open fail on it.
struct usb_device *addDevice(usb_bus *bus, uint16_t vendor, uint16_t product, bool opens = true);
// Unplug: gone from the list at the next usb_find_devices. The record stays valid until reset.
void removeDevice(struct usb_device *device);
void setControlHandler(ControlHandler handler);
// What usb_close returns; the handle is released either way.
void setCloseResult(int result);
// Runs inside every usb_close, on the caller's thread, outside the double's own lock.
void setCloseHook(std::function<void()> hook);

struct Counters
{
    int init, findBusses, findDevices, getBusses, open, close, controlMsg;
};
Counters calls();
std::vector<ControlCall> controlCalls();
// Handles opened and not yet closed.
int openHandles();
// Misuses of the API seen since reset; empty when all is well.
std::vector<std::string> violations();

} // namespace FakeUsb

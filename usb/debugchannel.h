// SPDX-License-Identifier: MIT
// The debug channel on the wire: the identity the device is found by, the setup packets of
// its two vendor requests on endpoint 0 and their time-out. Header-only and free of libusb, so that
// the simulated device knows the very requests the terminal makes.
#pragma once

#include <chrono>
#include <cstdint>

// The device descriptor's idVendor and idProduct of the one device the terminal talks to.
constexpr std::uint16_t USBDeviceVendorID = 0x1001;
constexpr std::uint16_t USBDeviceProductID = 0x6666;

// The eight-byte setup packet of a control transfer, its fields in wire order.
struct USBSetup
{
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    bool operator==(const USBSetup &) const = default;
};

// The request types of USBControlIn and USBControlOut: vendor requests, the IN one (device to
// host) to an interface, the OUT one (host to device) to the device.
constexpr std::uint8_t USBRequestTypeIn = 0xC1;
constexpr std::uint8_t USBRequestTypeOut = 0x40;

// The most a poll request takes of the device's output; it gets fewer when there is less.
constexpr std::uint16_t USBPollLength = 256;
// The poller's request for the device's output.
constexpr USBSetup USBPollRequest{USBRequestTypeIn, 0, 0, 0, USBPollLength};
// The window's request with one typed character.
constexpr USBSetup USBKeyRequest{USBRequestTypeOut, 0, 0, 0, 1};

// For every control transfer.
constexpr std::chrono::milliseconds USBTimeout{5000};

// SPDX-License-Identifier: MIT
// Watches the device link's usb_control_msg on its way into the real libusb (linked with
// --wrap), so tests see what the program itself met: every transfer's handle, request and
// result, the errors the kernel or libusb handed back included, which never reach the device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace transferspy {

struct Transfer
{
    const void *handle;
    std::uint8_t requestType;
    int result; // bytes moved, or libusb's negative errno
    std::chrono::steady_clock::time_point time;
};

std::vector<Transfer> transfers(std::size_t from = 0);
std::size_t transferCount();

} // namespace transferspy

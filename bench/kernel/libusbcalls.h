// SPDX-License-Identifier: MIT
// Times the device link's calls into the real libusb 0.1 on their way in (linked with --wrap):
// every rescan of the buses, from usb_find_busses to the return of usb_find_devices, with the
// processor time its thread spent in it, and every control transfer. So a benchmark tells the
// search and the transfer apart from the sleep and the hand-off around them.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace libusbcalls {

using Clock = std::chrono::steady_clock;

struct Rescan
{
    Clock::time_point start;
    Clock::time_point end;
    double cpuSeconds = 0; // of the calling thread, between start and end
};

struct Transfer
{
    int requestType = 0;
    Clock::time_point start;
    Clock::time_point end;
    int result = 0; // what usb_control_msg returned: bytes moved or a negative errno
};

std::vector<Rescan> rescans(std::size_t from = 0);
std::size_t rescanCount();
std::vector<Transfer> transfers(std::size_t from = 0);
std::size_t transferCount();

} // namespace libusbcalls

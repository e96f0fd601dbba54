// SPDX-License-Identifier: MIT
// Watches the device link's usb_open and usb_close on their way into the real libusb
// (linked with --wrap), so tests see every handle's life: opened once, closed once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace handlespy {

struct Event
{
    enum Kind
    {
        Open,
        Close
    };
    Kind kind;
    const void *handle; // what usb_open returned, or what usb_close was given
    std::chrono::steady_clock::time_point time;
};

std::vector<Event> events(std::size_t from = 0);
std::size_t eventCount();

// The lives of the handles in events(from): how many opens and closes, which handles are
// still open, and every close of a handle that was not open (a second close, or a stale one).
struct Lives
{
    int opens = 0;
    int closes = 0;
    std::vector<const void *> open;
    std::vector<std::string> faults;
};
Lives lives(std::size_t from = 0);

} // namespace handlespy

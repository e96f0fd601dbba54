// SPDX-License-Identifier: MIT
// Watches the device link's usb_find_devices, usb_open and usb_close on their way into the
// real libusb (linked with --wrap), so tests see every search and every handle's life: opened
// once, closed once. Whatever the transport, this is what the program did.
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
        Search, // usb_find_devices returned: a rescan of the buses
        Open,
        Close
    };
    Kind kind;
    const void *handle; // what usb_open returned, or what usb_close was given; null for Search
    std::chrono::steady_clock::time_point time;
};

std::vector<Event> events(std::size_t from = 0);
std::size_t eventCount();
// The events of one kind in events(from).
std::vector<Event> eventsOf(Event::Kind kind, std::size_t from = 0);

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

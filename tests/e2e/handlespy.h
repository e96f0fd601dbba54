// SPDX-License-Identifier: MIT
// Watches the device link's usb_find_devices, usb_open, usb_control_msg and usb_close on their
// way into the real libusb (linked with --wrap), so tests see every search, every handle's life
// (opened once, closed once) and every transfer on it. Whatever the transport, this is what the
// program did.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace handlespy {

struct Event
{
    enum Kind
    {
        Search, // usb_find_devices returned: a rescan of the buses
        Open,
        Transfer,
        Close
    };
    Kind kind;
    const void *handle; // what usb_open returned, or what the others were given; null for Search
    int result;         // what usb_control_msg returned; 0 for the others
    std::chrono::steady_clock::time_point time;
};

std::vector<Event> events(std::size_t from = 0);
// Where a test can step into the device link's search, on the poller's thread: there a test
// makes the device vanish.
enum class Moment
{
    AfterTheRescan, // usb_find_devices has listed the device
    AtTheOpen,      // the link calls usb_open on it
};
// Runs the hook at that moment of every search from now on; an empty one for none.
void setHook(Moment moment, std::function<void()> hook);
std::size_t eventCount();
// The events of one kind in events(from).
std::vector<Event> eventsOf(Event::Kind kind, std::size_t from = 0);

// The lives of the handles in events(from): how many opens and closes, which handles are
// still open, and every close of a handle that was not open (a second close, or a stale one).
struct Lives
{
    int opens = 0; // those that handed out a handle
    int closes = 0;
    std::vector<const void *> open;
    std::vector<std::string> faults;
};
Lives lives(std::size_t from = 0);

} // namespace handlespy

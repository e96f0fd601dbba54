// SPDX-License-Identifier: MIT
// One call that reached an emulated device, as recorded for tests to assert on the wire, and
// the record of them all.
//
// What each transport sees (its Capabilities, transport.h, say it to the tests):
// - umockdev: every call on a node (the root hub's too): descriptor reads, CONNECTINFO, the hub
//   port query, control transfers with their own time-out, and which opening of the node made
//   each. A transfer still waiting at an unplug ends with ENODEV, one whose time-out runs out
//   with ETIMEDOUT.
// - USB/IP: what the kernel sends the device: every control transfer on endpoint 0, the
//   kernel's own enumeration included (before plug() returns). The kernel keeps the
//   transfer's time-out and the opening to itself: timeout and handle are 0. A transfer still
//   waiting at an unplug ends with ESHUTDOWN; one that the kernel cancels (at its time-out)
//   with ECONNRESET. What the kernel answers itself never arrives: nothing on a handle after
//   an unplug (ENODEV there) is recorded.
#pragma once

#include "usb/debugchannel.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace devsim {

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux, so times compare across processes.
using Clock = std::chrono::steady_clock;

// The eight-byte setup packet of a control transfer, laid out as the device link's.
using Setup = USBSetup;

// The two requests of the debug channel: the very ones the device link makes.
inline constexpr Setup PollRequest = USBPollRequest;
inline constexpr Setup KeyRequest = USBKeyRequest;

enum class Call
{
    Read,        // read() on the node: the descriptors
    ConnectInfo, // USBDEVFS_CONNECTINFO
    HubIoctl,    // USBDEVFS_IOCTL, the hub driver's port query
    Control,     // USBDEVFS_CONTROL
    OtherIoctl,  // any other ioctl; refused with ENOTTY
};

struct Request
{
    Clock::time_point time;     // when the call reached the device
    Clock::time_point answered; // when the answer went back; unset while pending
    int device = 0;             // device number on its bus (1 is umockdev's root hub)
    std::uint64_t handle = 0;   // which opening of the node made the call, counted from 1
    Call call = Call::Control;
    unsigned long ioctl = 0;        // the ioctl's request code; 0 for Read
    Setup setup;                    // Control only
    std::uint32_t timeout = 0;      // Control only: the transfer's own time-out in ms, if known
    std::vector<std::uint8_t> data; // OUT: the data stage sent; IN and Read: the bytes answered
    std::size_t readLength = 0;     // Read only: the count asked for
    long result = 0;                // what the caller got: bytes moved, or -1
    int error = 0;                  // errno with result -1 (EPIPE, ETIMEDOUT, ENODEV, ...)

    bool pending() const { return answered == Clock::time_point{}; }
    bool is(const Setup &s) const { return call == Call::Control && setup == s; }
};

// Every request in order of arrival, shared by the threads that answer them and the tests.
class Record
{
public:
    // Appends the request; returns its entry.
    std::size_t add(Request request);
    // Changes an entry in place.
    void update(std::size_t entry, const std::function<void(Request &)> &change);
    // The answer: time, result and errno; data (if any) replaces the entry's data.
    void finish(std::size_t entry, long result, int error, std::vector<std::uint8_t> data = {});

    std::vector<Request> requests(std::size_t from = 0) const;
    std::size_t size() const;
    // Waits until the condition holds for the requests; false on time-out. The condition runs
    // with the record locked.
    bool waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                 std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Request> m_log;
};

// The bytes as two hex digits each, no separators.
std::string hexBytes(const std::vector<std::uint8_t> &bytes, bool upperCase = false);

// One line per request: monotonic time in ns, device, handle, call and its fields.
std::string describe(const Request &request);
// A control request's part of that line: "control", its setup packet and its time-out.
std::string describeControl(const Setup &setup, std::uint32_t timeout);
void writeRecord(std::ostream &out, const std::vector<Request> &requests);

} // namespace devsim

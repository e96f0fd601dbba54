// SPDX-License-Identifier: MIT
#include "libusbcalls.h"

#include <usb.h>

#include <time.h>

#include <algorithm>
#include <mutex>

namespace libusbcalls {
namespace {

// The wrappers below append to both logs on the thread that calls libusb while another thread may
// count or copy entries, so one lock guards both. The logs only grow, so a count taken earlier
// stays valid as a start index.
std::mutex lock;
std::vector<Rescan> rescanLog;
std::vector<Transfer> transferLog;

// Where the calling thread's rescan began: usb_find_busses and usb_find_devices come in pairs.
thread_local Rescan current;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Returns a copy, so the caller can read it without the lock while appends go on. The start is
// clamped: with 7 entries, from 5 gives the last two and from 9 gives none.
template <typename T> std::vector<T> copyFrom(const std::vector<T> &log, std::size_t from)
{
    std::lock_guard guard(lock);
    return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
}

template <typename T> std::size_t sizeOf(const std::vector<T> &log)
{
    std::lock_guard guard(lock);
    return log.size();
}

template <typename T> void append(std::vector<T> &log, const T &entry)
{
    std::lock_guard guard(lock);
    log.push_back(entry);
}

} // namespace

std::vector<Rescan> rescans(std::size_t from)
{
    return copyFrom(rescanLog, from);
}

std::size_t rescanCount()
{
    return sizeOf(rescanLog);
}

std::vector<Transfer> transfers(std::size_t from)
{
    return copyFrom(transferLog, from);
}

std::size_t transferCount()
{
    return sizeOf(transferLog);
}

} // namespace libusbcalls

using namespace libusbcalls;

extern "C" {
// The linker's --wrap sends calls of usb_x to __wrap_x and binds __real_x to the library's own
// function; C linkage keeps the names unmangled so that they match.
int __real_usb_find_busses();
int __real_usb_find_devices();
int __real_usb_control_msg(usb_dev_handle *handle, int requestType, int request, int value,
                           int index, char *bytes, int size, int timeout);

int __wrap_usb_find_busses()
{
    // Holds the thread's processor time at the start until __wrap_usb_find_devices turns it into a
    // difference.
    current.cpuSeconds = threadCpuSeconds();
    current.start = Clock::now();
    return __real_usb_find_busses();
}

int __wrap_usb_find_devices()
{
    const int changes = __real_usb_find_devices();
    Rescan rescan = current;
    rescan.end = Clock::now();
    rescan.cpuSeconds = threadCpuSeconds() - rescan.cpuSeconds;
    append(rescanLog, rescan);
    return changes;
}

int __wrap_usb_control_msg(usb_dev_handle *handle, int requestType, int request, int value,
                           int index, char *bytes, int size, int timeout)
{
    Transfer transfer;
    transfer.requestType = requestType;
    transfer.start = Clock::now();
    transfer.result =
        __real_usb_control_msg(handle, requestType, request, value, index, bytes, size, timeout);
    // Taken before append, so that waiting for the lock does not count as transfer time.
    transfer.end = Clock::now();
    append(transferLog, transfer);
    return transfer.result;
}
}

// SPDX-License-Identifier: MIT
#include "handlespy.h"

#include <usb.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace handlespy {
namespace {

// Guards both the log and the hooks, since the poller's thread and the test's thread reach them.
// It is not recursive, so no function here may call another that takes it while holding it.
std::mutex lock;
std::vector<Event> log;
std::map<Moment, std::function<void()>> hooks;

// The time is read under the lock, so the log's order and its times agree.
void note(Event::Kind kind, const void *handle, int result = 0)
{
    std::lock_guard guard(lock);
    log.push_back({kind, handle, result, std::chrono::steady_clock::now()});
}

// The hook is copied out and run unlocked: it may itself call events() or setHook(), or block for
// a while, without a deadlock.
void runHook(Moment moment)
{
    std::function<void()> hook;
    {
        std::lock_guard guard(lock);
        hook = hooks[moment];
    }
    if (hook)
        hook();
}

} // namespace

std::vector<Event> events(std::size_t from)
{
    std::lock_guard guard(lock);
    // A start past the end is cut to the end and gives an empty list.
    return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
}

void setHook(Moment moment, std::function<void()> hook)
{
    std::lock_guard guard(lock);
    hooks[moment] = std::move(hook);
}

std::size_t eventCount()
{
    std::lock_guard guard(lock);
    return log.size();
}

std::vector<Event> eventsOf(Event::Kind kind, std::size_t from)
{
    std::vector<Event> found;
    for (const Event &event : events(from))
        if (event.kind == kind)
            found.push_back(event);
    return found;
}

// Replays the events from an empty set of open handles, so a handle opened before from and closed
// after it counts as a fault. Open A, close A, close A gives one open, two closes and one fault.
Lives lives(std::size_t from)
{
    Lives result;
    for (const Event &event : events(from)) {
        if (event.kind == Event::Search || event.kind == Event::Transfer)
            continue;
        auto found = std::ranges::find(result.open, event.handle);
        if (event.kind == Event::Open) {
            // A refused open hands out nothing to close.
            if (event.handle) {
                ++result.opens;
                result.open.push_back(event.handle);
            }
            continue;
        }
        ++result.closes;
        if (found != result.open.end()) {
            result.open.erase(found);
            continue;
        }
        char fault[64];
        std::snprintf(fault, sizeof fault, "usb_close(%p) of a handle not open", event.handle);
        result.faults.emplace_back(fault);
    }
    return result;
}

} // namespace handlespy

extern "C" {
// With --wrap the linker sends calls of usb_open to __wrap_usb_open, and __real_usb_open to
// libusb's own.
int __real_usb_find_devices();
usb_dev_handle *__real_usb_open(struct usb_device *device);
int __real_usb_control_msg(usb_dev_handle *handle, int requestType, int request, int value,
                           int index, char *bytes, int size, int timeout);
int __real_usb_close(usb_dev_handle *handle);

int __wrap_usb_find_devices()
{
    const int changes = __real_usb_find_devices();
    // Noted before the hook runs, so a hook already finds this search in the log.
    handlespy::note(handlespy::Event::Search, nullptr);
    handlespy::runHook(handlespy::Moment::AfterTheRescan);
    return changes;
}

usb_dev_handle *__wrap_usb_open(struct usb_device *device)
{
    handlespy::runHook(handlespy::Moment::AtTheOpen);
    usb_dev_handle *handle = __real_usb_open(device);
    handlespy::note(handlespy::Event::Open, handle);
    return handle;
}

int __wrap_usb_control_msg(usb_dev_handle *handle, int requestType, int request, int value,
                           int index, char *bytes, int size, int timeout)
{
    const int result =
        __real_usb_control_msg(handle, requestType, request, value, index, bytes, size, timeout);
    // Noted on return: a transfer still under way is not in the log, and a failed one is there
    // with its negative result.
    handlespy::note(handlespy::Event::Transfer, handle, result);
    return result;
}

int __wrap_usb_close(usb_dev_handle *handle)
{
    // Noted first: after the real close the address may be handed out again.
    handlespy::note(handlespy::Event::Close, handle);
    return __real_usb_close(handle);
}
}

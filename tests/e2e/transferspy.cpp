// SPDX-License-Identifier: MIT
#include "transferspy.h"

#include <usb.h>

#include <algorithm>
#include <mutex>

namespace transferspy {
namespace {

std::mutex lock;
std::vector<Transfer> log;

} // namespace

std::vector<Transfer> transfers(std::size_t from)
{
    std::lock_guard guard(lock);
    // A start beyond the end gives an empty list: with 3 entries, 5 is cut to 3. The copy is made
    // under the lock, so the caller can read it while other threads add transfers.
    return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
}

std::size_t transferCount()
{
    std::lock_guard guard(lock);
    return log.size();
}

} // namespace transferspy

extern "C" {
int __real_usb_control_msg(usb_dev_handle *handle, int requestType, int request, int value,
                           int index, char *bytes, int size, int timeout);

int __wrap_usb_control_msg(usb_dev_handle *handle, int requestType, int request, int value,
                           int index, char *bytes, int size, int timeout)
{
    const int result =
        __real_usb_control_msg(handle, requestType, request, value, index, bytes, size, timeout);
    // Locked only after the real call has returned, so a transfer waiting for its time-out does
    // not hold up readers; its entry appears once it has ended.
    std::lock_guard guard(transferspy::lock);
    transferspy::log.push_back(
        {handle, static_cast<std::uint8_t>(requestType), result, std::chrono::steady_clock::now()});
    return result;
}
}

// SPDX-License-Identifier: MIT
#include "request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace devsim {
namespace {

// Keeps the log of requests that several threads share, and turns its entries into lines of text.
// A request is appended when it arrives and completed later through the index that add() returned;
// entries are not removed, so an index stays valid. Each change is made under the lock and then
// wakes the threads in waitFor(). The text functions work on copies and need no lock.
const char *callName(Call call)
{
    switch (call) {
    case Call::Read:
        return "read";
    case Call::ConnectInfo:
        return "connectinfo";
    case Call::HubIoctl:
        return "hub-ioctl";
    case Call::Control:
        return "control";
    case Call::OtherIoctl:
        return "ioctl";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

long long nanoseconds(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

std::size_t Record::add(Request request)
{
    std::size_t entry;
    {
        std::lock_guard guard(m_lock);
        m_log.push_back(std::move(request));
        // Taken under the lock: after it, another thread's add() could already have made the log
        // longer. The third request gets entry 2.
        entry = m_log.size() - 1;
    }
    m_changed.notify_all();
    return entry;
}

// The entry must come from add(), as the index is not checked. The change runs with the lock held,
// so it must not call the record: the mutex is not recursive.
void Record::update(std::size_t entry, const std::function<void(Request &)> &change)
{
    {
        std::lock_guard guard(m_lock);
        change(m_log[entry]);
    }
    m_changed.notify_all();
}

void Record::finish(std::size_t entry, long result, int error, std::vector<std::uint8_t> data)
{
    // One update for all fields, so a waiting thread does not see an answer half filled in.
    // Setting the answer time is what ends pending().
    update(entry, [&](Request &request) {
        request.answered = Clock::now();
        request.result = result;
        request.error = error;
        if (!data.empty())
            request.data = std::move(data);
    });
}

std::vector<Request> Record::requests(std::size_t from) const
{
    std::lock_guard guard(m_lock);
    // Clamped, so a start past the end gives an empty result: from 10 in a log of 4 becomes 4,
    // which is the end.
    return {m_log.begin() + static_cast<long>(std::min(from, m_log.size())), m_log.end()};
}

std::size_t Record::size() const
{
    std::lock_guard guard(m_lock);
    return m_log.size();
}

bool Record::waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                     std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    // Checks the condition first, then again at each wake-up, and returns its last value, so a
    // condition met just at the time-out still counts.
    return m_changed.wait_for(guard, timeout, [&] { return condition(m_log); });
}

std::string hexBytes(const std::vector<std::uint8_t> &bytes, bool upperCase)
{
    std::string text;
    // Two digits and the terminating null.
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, upperCase ? "%02X" : "%02x", b);
        text += digits;
    }
    return text;
}

std::string describe(const Request &request)
{
    char head[160];
    std::snprintf(head, sizeof head, "%lld %03d h%llu", nanoseconds(request.time), request.device,
                  static_cast<unsigned long long>(request.handle));
    std::string line = std::string(head) + ' ';
    char field[96];
    if (request.call == Call::Control) {
        line += describeControl(request.setup, request.timeout);
    } else {
        line += callName(request.call);
        if (request.call == Call::Read) {
            std::snprintf(field, sizeof field, " %zu", request.readLength);
            line += field;
        } else if (request.call == Call::OtherIoctl) {
            std::snprintf(field, sizeof field, " %#lx", request.ioctl);
            line += field;
        }
    }
    // Without an answer there is no result, data or answer time to print.
    if (request.pending())
        return line + " pending";
    // A stalled transfer reads " -> -1 EPIPE", one that moved 18 bytes " -> 18" and then the
    // bytes.
    std::snprintf(field, sizeof field, " -> %ld", request.result);
    line += field;
    if (request.result < 0)
        line += std::string(" ") + strerrorname_np(request.error);
    if (!request.data.empty()) {
        line += ' ';
        line += hexBytes(request.data);
    }
    std::snprintf(field, sizeof field, " @%lld", nanoseconds(request.answered));
    return line + field;
}

std::string describeControl(const Setup &setup, std::uint32_t timeout)
{
    char text[64];
    // The setup fields are in hex, but the length and time-out in decimal: 0x80, 6, 0x0100, 0, 18
    // with 1000 ms gives "control 80 06 0100 0000 18 t1000".
    std::snprintf(text, sizeof text, "%s %02x %02x %04x %04x %u t%u", callName(Call::Control),
                  setup.requestType, setup.request, setup.value, setup.index, setup.length,
                  timeout);
    return text;
}

void writeRecord(std::ostream &out, const std::vector<Request> &requests)
{
    for (const Request &request : requests)
        out << describe(request) << '\n';
}

} // namespace devsim

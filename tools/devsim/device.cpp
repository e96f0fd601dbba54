// SPDX-License-Identifier: MIT
#include "device.h"

#include <linux/usb/ch9.h>

#include <algorithm>
#include <cstdio>

namespace devsim {
namespace {

// Answers the control requests made to an emulated USB device. Device::control first looks for a
// planned fault that matches the request, then has the request answered from the descriptors or by
// the poll and key handlers, and finally bends that reply as the fault says. Polls drain a queue
// of output bytes, which queueOutput and echoed keys fill. The queue, the key record and the fault
// plan are touched under m_lock, and so are the paired changes of address, drop count and plugged
// state.
constexpr std::uint8_t GetDescriptorType = USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE;

bool isVendorRequest(const Setup &setup)
{
    return (setup.requestType & USB_TYPE_MASK) == USB_TYPE_VENDOR;
}

// The request type must match exactly, so a descriptor request addressed to an interface or
// endpoint does not count.
bool isGetDescriptor(const Setup &setup)
{
    return setup.requestType == GetDescriptorType && setup.request == USB_REQ_GET_DESCRIPTOR;
}

std::optional<FaultTarget> targetOf(const Setup &setup)
{
    if (setup == PollRequest)
        return FaultTarget::Poll;
    if (setup == KeyRequest)
        return FaultTarget::Key;
    if (isGetDescriptor(setup))
        return FaultTarget::GetDescriptor;
    return std::nullopt;
}

Reply normal(std::vector<std::uint8_t> data)
{
    // The size is read before the move on the next line, which would leave nothing to count.
    const long count = static_cast<long>(data.size());
    return {Answer::Normal, std::move(data), count, {}};
}

} // namespace

Reply standardReply(const Descriptors &descriptors, const Setup &setup)
{
    if (!isGetDescriptor(setup))
        return {};
    auto found = descriptors.find(setup.value, setup.index);
    if (!found)
        return {};
    // The host gets no more than it asked for: of an 18-byte descriptor, a request for 8 bytes
    // yields the first 8. A shorter descriptor is never padded.
    found->resize(std::min<std::size_t>(found->size(), setup.length));
    return normal(std::move(*found));
}

std::string nodePath(int bus, int number)
{
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, number);
    return path;
}

Device::Device(std::uint16_t vendorId, std::uint16_t productId)
    : m_descriptors(debugDeviceDescriptors(vendorId, productId))
{
}

void Device::queueOutput(std::string_view bytes)
{
    std::lock_guard guard(m_lock);
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
}

void Device::setPollLimit(std::size_t bytes)
{
    store(m_pollLimit, bytes);
}

void Device::setEcho(bool on)
{
    store(m_echo, on);
}

void Device::setPollAnswer(Answer answer)
{
    store(m_pollAnswer, answer);
}

void Device::setKeyAnswer(Answer answer)
{
    store(m_keyAnswer, answer);
}

void Device::setRefuseOpen(bool on)
{
    store(m_refuseOpen, on);
}

int Device::bus() const
{
    return load(m_bus);
}

int Device::number() const
{
    return load(m_number);
}

bool Device::plugged() const
{
    return load(m_plugged);
}

std::string Device::node() const
{
    // One lock covers both numbers, so the path cannot mix the old bus with a new device number.
    std::lock_guard guard(m_lock);
    return nodePath(m_bus, m_number);
}

std::size_t Device::queuedOutput() const
{
    std::lock_guard guard(m_lock);
    return m_output.size();
}

std::string Device::keys() const
{
    return load(m_keys);
}

bool Device::refusesOpen() const
{
    return load(m_refuseOpen);
}

void Device::injectFault(FaultTarget target, Fault fault, FaultTiming when)
{
    std::lock_guard guard(m_lock);
    m_faults.push_back({target, fault, when, std::nullopt});
}

void Device::clearFaults()
{
    std::lock_guard guard(m_lock);
    m_faults.clear();
}

int Device::faultsMet() const
{
    return load(m_faultsMet);
}

int Device::drops() const
{
    return load(m_drops);
}

void Device::setAddress(int bus, int number, int dropsBefore)
{
    std::lock_guard guard(m_lock);
    m_bus = bus;
    m_number = number;
    // A drop that came after the caller read its count wins: with dropsBefore 2 and m_drops now 3,
    // the device gets its address but stays unplugged.
    m_plugged = m_drops == dropsBefore;
}

void Device::setUnplugged()
{
    store(m_plugged, false);
}

void Device::dropped()
{
    std::lock_guard guard(m_lock);
    ++m_drops;
    m_plugged = false;
}

Reply Device::control(const Setup &setup, std::span<const std::uint8_t> out)
{
    const auto target = targetOf(setup);
    const std::optional<Fault> fault = target ? takeFault(*target) : std::nullopt;
    // A drop returns before answer() runs, so the request takes no output from the queue and
    // records no key.
    if (fault && fault->drop)
        return {Answer::Silent, {}, 0, *fault};
    Reply reply = answer(setup, out);
    if (!fault)
        return reply;
    reply.fault = *fault;
    if (fault->status != 0)
        reply.answer = Answer::Normal;
    // The request has already been carried out here. If a poll took 10 bytes and the fault's
    // length is 4, the other 6 are gone from the queue. Key replies carry no data, so their count
    // stays.
    if (fault->length && reply.data.size() > *fault->length) {
        reply.data.resize(*fault->length);
        reply.count = static_cast<long>(reply.data.size());
    }
    return reply;
}

std::optional<Fault> Device::takeFault(FaultTarget target)
{
    std::lock_guard guard(m_lock);
    const auto now = Clock::now();
    for (auto planned = m_faults.begin(); planned != m_faults.end();) {
        if (planned->target != target) {
            ++planned;
            continue;
        }
        FaultTiming &when = planned->when;
        // With after at 2, two requests pass unharmed and the third meets the fault. Later faults
        // for the same target wait meanwhile.
        if (when.after > 0) {
            --when.after;
            return std::nullopt;
        }
        const Fault fault = planned->fault;
        if (when.storm > std::chrono::milliseconds::zero()) {
            // A storm's time runs from the first request that meets it, not from its injection.
            if (!planned->stormStart)
                planned->stormStart = now;
            if (now - *planned->stormStart >= when.storm) {
                // Over: the target's next fault, if any, meets this request.
                planned = m_faults.erase(planned);
                continue;
            }
        } else if (--when.times <= 0) {
            m_faults.erase(planned);
        }
        ++m_faultsMet;
        return fault;
    }
    return std::nullopt;
}

Reply Device::answer(const Setup &setup, std::span<const std::uint8_t> out)
{
    if (!isVendorRequest(setup))
        return standardReply(m_descriptors, setup);
    // The firmware knows vendor request 0 with value and index 0, in either direction.
    if (setup.request != 0 || setup.value != 0 || setup.index != 0)
        return {};
    // Held through poll() and key(), which take no lock themselves. takeFault() has released it by
    // now.
    std::lock_guard guard(m_lock);
    if (setup.requestType == PollRequest.requestType)
        return poll(setup);
    if (setup.requestType == KeyRequest.requestType)
        return key(out);
    return {};
}

Reply Device::poll(const Setup &setup)
{
    if (m_pollAnswer != Answer::Normal)
        return {m_pollAnswer, {}, 0, {}};
    // With 100 bytes queued, a limit of 64 and a request for 8, 8 are sent. An empty queue gives a
    // normal reply of zero bytes.
    const std::size_t n = std::min({m_output.size(), m_pollLimit, std::size_t{setup.length}});
    std::vector<std::uint8_t> data(m_output.begin(), m_output.begin() + static_cast<long>(n));
    m_output.erase(m_output.begin(), m_output.begin() + static_cast<long>(n));
    return normal(std::move(data));
}

Reply Device::key(std::span<const std::uint8_t> out)
{
    if (m_keyAnswer != Answer::Normal)
        return {m_keyAnswer, {}, 0, {}};
    for (std::uint8_t byte : out) {
        m_keys.push_back(static_cast<char>(byte));
        if (!m_echo)
            continue;
        m_output.push_back(byte);
        if (byte == '\r')
            m_output.push_back('\n');
    }
    // The count is of the bytes received, not of those echoed: "a\r" counts 2, though its echo
    // queues 3.
    return {Answer::Normal, {}, static_cast<long>(out.size()), {}};
}

} // namespace devsim

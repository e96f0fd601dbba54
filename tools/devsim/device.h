// SPDX-License-Identifier: MIT
// The debug device's firmware: what it answers on endpoint 0, scriptable by tests.
#pragma once

#include "descriptors.h"
#include "request.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devsim {

// How the device meets a vendor request.
enum class Answer
{
    Normal,
    Stall,  // EPIPE at once
    Silent, // no answer: ETIMEDOUT when the transfer's own time-out runs out
};

// What the host's caller meets in place of the device's own answer, as a host controller
// reports it for a noisy cable or a confused device. All unset: the answer passes unchanged.
struct Fault
{
    // The transfer's status, a negative errno (HostControllerStatuses): the transfer fails with
    // it, and the bytes the device sent for it go nowhere. It takes the place of a stall too.
    int status = 0;
    // A short answer: only so many of the device's bytes arrive, the rest are lost.
    std::optional<std::size_t> length;
    // The connection drops at the request, before the device answers (its output stays
    // queued): the cable pulled there. Only where capabilities().dropsConnections.
    bool drop = false;
};

inline Fault failWith(int status)
{
    return {status, std::nullopt, false};
}
inline Fault cutShort(std::size_t length)
{
    return {0, length, false};
}
inline Fault dropConnection()
{
    return {0, std::nullopt, true};
}

// The statuses with which a host controller ends a transfer that the bus spoilt: a protocol
// error (bad CRC, no handshake), a bit-stuffing error, babble, no answer within the bus's turn
// (ETIME), an overrun of the controller's buffer (ENOSR), a short packet where none may be.
inline constexpr std::array HostControllerStatuses{-EPROTO, -EILSEQ, -EOVERFLOW,
                                                   -ETIME,  -ENOSR,  -EREMOTEIO};

// The requests a fault meets.
enum class FaultTarget
{
    Poll,          // the debug channel's poll request
    Key,           // its key request
    GetDescriptor, // GET_DESCRIPTOR: the kernel's enumeration (USB/IP; usbfs reads its copies)
};

// When a fault meets its target's requests: `after` of them pass first; then `times` of them
// meet it, or, with a storm, every one of them for that long from the first it meets.
struct FaultTiming
{
    int after = 0;
    int times = 1;
    std::chrono::milliseconds storm{0};
};

inline FaultTiming times(int count)
{
    return {0, count, {}};
}
inline FaultTiming storm(std::chrono::milliseconds span)
{
    return {0, 1, span};
}
// Once, after that many requests.
inline FaultTiming afterRequests(int count)
{
    return {count, 1, {}};
}

// The device's side of one control transfer.
struct Reply
{
    Answer answer = Answer::Stall;
    std::vector<std::uint8_t> data; // IN: the bytes returned
    long count = 0;                 // bytes moved, with Answer::Normal
    Fault fault;                    // what the transport does instead, where a fault met it
};

// A stall for anything but GET_DESCRIPTOR, which gets the descriptor cut to wLength.
Reply standardReply(const Descriptors &descriptors, const Setup &setup);

class Device
{
public:
    explicit Device(std::uint16_t vendorId = USBDeviceVendorID,
                    std::uint16_t productId = USBDeviceProductID);

    // The script. Safe to call from any thread while the device is in use.
    void queueOutput(std::string_view bytes);
    void setPollLimit(std::size_t bytes); // each poll returns at most this many bytes
    void setEcho(bool on);                // key bytes go back into the output, CR as CR LF
    void setPollAnswer(Answer answer);
    void setKeyAnswer(Answer answer);
    // The open() in usb_open() fails (ENXIO); the rescans still list the device. Debian's
    // libusb 0.1 then gives a handle anyway, whose transfers fail with EBADF. Only umockdev's
    // emulation can refuse an open: a real kernel lets root open any node.
    void setRefuseOpen(bool on);
    // A fault for the target's requests, after those injected before it for the same target.
    void injectFault(FaultTarget target, Fault fault, FaultTiming when = {});
    void clearFaults();

    // Bus and device number: the current ones, or the last ones after an unplug; 0 before
    // the first plug.
    int bus() const;
    int number() const;
    bool plugged() const;
    std::string node() const; // /dev/bus/usb/BBB/NNN of bus() and number()
    std::size_t queuedOutput() const;
    std::string keys() const; // every byte that key requests brought, in order
    bool refusesOpen() const;
    // How many requests a fault has met, and how many connections dropped at one.
    int faultsMet() const;
    int drops() const;
    const Descriptors &descriptors() const { return m_descriptors; }

    // Answers one control transfer; out is the data stage of an OUT transfer.
    Reply control(const Setup &setup, std::span<const std::uint8_t> out);

    // Kept by the machine that plugs the device in: plugged at the address, unless the
    // connection has dropped since drops() was dropsBefore (during its enumeration).
    void setAddress(int bus, int number, int dropsBefore);
    void setUnplugged();
    // The transport's note of a connection dropped at a fault: unplugged.
    void dropped();

private:
    template <typename T> void store(T &field, T value)
    {
        std::lock_guard guard(m_lock);
        field = std::move(value);
    }
    template <typename T> T load(const T &field) const
    {
        std::lock_guard guard(m_lock);
        return field;
    }
    struct PlannedFault
    {
        FaultTarget target;
        Fault fault;
        FaultTiming when;
        std::optional<Clock::time_point> stormStart;
    };

    Reply answer(const Setup &setup, std::span<const std::uint8_t> out);
    Reply poll(const Setup &setup);
    Reply key(std::span<const std::uint8_t> out);
    // The fault that meets this request of the target, if one does; counts it.
    std::optional<Fault> takeFault(FaultTarget target);

    const Descriptors m_descriptors;
    mutable std::mutex m_lock;
    std::deque<std::uint8_t> m_output;
    std::string m_keys;
    std::size_t m_pollLimit = USBPollLength;
    bool m_echo = false;
    Answer m_pollAnswer = Answer::Normal;
    Answer m_keyAnswer = Answer::Normal;
    bool m_refuseOpen = false;
    std::deque<PlannedFault> m_faults;
    int m_faultsMet = 0;
    int m_drops = 0;
    int m_bus = 0;
    int m_number = 0;
    bool m_plugged = false;
};

// "/dev/bus/usb/BBB/NNN"
std::string nodePath(int bus, int number);

} // namespace devsim

// SPDX-License-Identifier: MIT
// The debug device's firmware: what it answers on endpoint 0, scriptable by tests.
#pragma once

#include "descriptors.h"
#include "request.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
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

// The device's side of one control transfer.
struct Reply
{
    Answer answer = Answer::Stall;
    std::vector<std::uint8_t> data; // IN: the bytes returned
    long count = 0;                 // bytes moved, with Answer::Normal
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

    // Bus and device number: the current ones, or the last ones after an unplug; 0 before
    // the first plug.
    int bus() const;
    int number() const;
    bool plugged() const;
    std::string node() const; // /dev/bus/usb/BBB/NNN of bus() and number()
    std::size_t queuedOutput() const;
    std::string keys() const; // every byte that key requests brought, in order
    bool refusesOpen() const;
    const Descriptors &descriptors() const { return m_descriptors; }

    // Answers one control transfer; out is the data stage of an OUT transfer.
    Reply control(const Setup &setup, std::span<const std::uint8_t> out);

    // Kept by the machine that plugs the device in.
    void setAddress(int bus, int number, bool plugged);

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
    Reply poll(const Setup &setup);
    Reply key(std::span<const std::uint8_t> out);

    const Descriptors m_descriptors;
    mutable std::mutex m_lock;
    std::deque<std::uint8_t> m_output;
    std::string m_keys;
    std::size_t m_pollLimit = 256;
    bool m_echo = false;
    Answer m_pollAnswer = Answer::Normal;
    Answer m_keyAnswer = Answer::Normal;
    bool m_refuseOpen = false;
    int m_bus = 0;
    int m_number = 0;
    bool m_plugged = false;
};

// "/dev/bus/usb/BBB/NNN"
std::string nodePath(int bus, int number);

} // namespace devsim

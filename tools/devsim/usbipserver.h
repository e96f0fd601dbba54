// SPDX-License-Identifier: MIT
// The device's end of one USB/IP connection: answers the host's URBs on endpoint 0 as the
// device and its own host controller would, on a thread of its own, and records each of them.
#pragma once

#include "device.h"
#include "request.h"
#include "usbipwire.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace devsim {

// The standard requests that the kernel's enumeration makes and usbdevfs never passes on,
// answered as a configured full-speed device does (SET_CONFIGURATION, GET_STATUS); all else as
// the device answers it.
Reply endpointZeroReply(Device &device, const Setup &setup, std::span<const std::uint8_t> out);

class UsbipServer
{
public:
    // Takes the socket, a connected stream whose other end the host holds, and serves it
    // until the host closes it or disconnect() is called.
    UsbipServer(int socket, std::shared_ptr<Device> device, Record &record);
    ~UsbipServer();
    UsbipServer(const UsbipServer &) = delete;
    UsbipServer &operator=(const UsbipServer &) = delete;

    // The device number for the record: of the requests recorded so far (0 until now) and
    // of those to come.
    void setNumber(int number);
    // The cable pulled: the connection ends and every URB still unanswered is recorded as
    // failed with ESHUTDOWN, as the host's caller gets it.
    void disconnect();
    // Whether the connection dropped at a fault (Fault::drop): the same end, from the
    // serving thread, and the device told.
    bool dropped() const { return m_dropped; }

private:
    // One URB in the order of arrival. Endpoint 0 answers one at a time: those behind a
    // held one (a silent device) wait, as they would in a host controller's queue.
    struct Urb
    {
        std::uint32_t seqnum = 0;
        Setup setup;
        std::vector<std::uint8_t> out;
        std::size_t entry = 0;
        bool held = false;
    };

    void serve();
    void submit(const usbip::Submit &submit, std::vector<std::uint8_t> out);
    void unlink(const usbip::Unlink &unlink);
    void answerQueue();
    void answer(const Urb &urb, const Reply &reply);
    void drop();
    void failQueued();
    bool receive(std::span<std::uint8_t> bytes);
    void send(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data = {});

    const int m_socket;
    const std::shared_ptr<Device> m_device;
    Record &m_record;
    std::deque<Urb> m_queue; // the serving thread's alone until it has ended
    std::mutex m_lock;       // guards the two below
    int m_number = 0;
    std::vector<std::size_t> m_unnumbered;
    std::atomic<bool> m_dropped = false;
    std::thread m_thread;
};

} // namespace devsim

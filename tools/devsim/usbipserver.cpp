// SPDX-License-Identifier: MIT
// What vhci-hcd expects of the other end (drivers/usb/usbip in Linux 6.1):
// - A RET_SUBMIT whose seqnum it no longer knows is a protocol error that drops the whole
//   connection. So a URB that has been unlinked gets its RET_UNLINK and never a RET_SUBMIT.
// - RET_UNLINK says -ECONNRESET for a URB that was still pending, 0 for one already answered;
//   vhci gives the caller its own status either way (usbfs: ETIMEDOUT after a time-out).
// - A connection that the device's side closes is an unplug: vhci ends every URB still in
//   flight with -ESHUTDOWN and removes the device.
// - A RET_SUBMIT's status becomes the URB's, which usbfs returns to the caller as it is; IN data
//   sent with an error status is read into the URB's buffer and never copied out to the caller.
#include "usbipserver.h"

#include <linux/usb/ch9.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace devsim {
namespace {

// Larger OUT stages than any control transfer can carry are no URB of ours.
constexpr std::int32_t MaxTransfer = 65536;

bool isGetStatus(const Setup &setup)
{
    // Of the device, an interface or an endpoint.
    return setup.requestType >= (USB_DIR_IN | USB_RECIP_DEVICE) &&
           setup.requestType <= (USB_DIR_IN | USB_RECIP_ENDPOINT) &&
           setup.request == USB_REQ_GET_STATUS;
}

} // namespace

Reply endpointZeroReply(Device &device, const Setup &setup, std::span<const std::uint8_t> out)
{
    if ((setup.requestType & USB_TYPE_MASK) == USB_TYPE_STANDARD) {
        // The one configuration, or none.
        if (setup.requestType == (USB_DIR_OUT | USB_RECIP_DEVICE) &&
            setup.request == USB_REQ_SET_CONFIGURATION && setup.value <= 1)
            return {Answer::Normal, {}, 0, {}};
        if (isGetStatus(setup)) {
            // Bus powered, no remote wake-up, not halted.
            std::vector<std::uint8_t> status(std::min<std::size_t>(2, setup.length), 0);
            const long count = static_cast<long>(status.size());
            return {Answer::Normal, std::move(status), count, {}};
        }
    }
    return device.control(setup, out);
}

UsbipServer::UsbipServer(int socket, std::shared_ptr<Device> device, Record &record)
    : m_socket(socket), m_device(std::move(device)), m_record(record), m_thread([this] { serve(); })
{
}

UsbipServer::~UsbipServer()
{
    disconnect();
    ::close(m_socket);
}

void UsbipServer::setNumber(int number)
{
    std::lock_guard guard(m_lock);
    m_number = number;
    for (std::size_t entry : m_unnumbered)
        m_record.update(entry, [number](Request &r) { r.device = number; });
    m_unnumbered.clear();
}

void UsbipServer::disconnect()
{
    if (!m_thread.joinable())
        return;
    ::shutdown(m_socket, SHUT_RDWR);
    m_thread.join();
    failQueued();
}

void UsbipServer::failQueued()
{
    for (const Urb &urb : m_queue)
        m_record.finish(urb.entry, -1, ESHUTDOWN);
    m_queue.clear();
}

void UsbipServer::drop()
{
    failQueued();
    m_dropped = true;
    m_device->dropped();
    // The serving thread's next receive fails and ends it.
    ::shutdown(m_socket, SHUT_RDWR);
}

void UsbipServer::serve()
{
    usbip::Header header;
    // After a drop, what the host had sent already never reaches the device.
    while (receive(header) && !m_dropped) {
        const usbip::Basic basic = usbip::decodeBasic(header);
        if (basic.command == usbip::CmdUnlink) {
            unlink(usbip::decodeUnlink(header));
            continue;
        }
        if (basic.command != usbip::CmdSubmit)
            return;
        const usbip::Submit s = usbip::decodeSubmit(header);
        std::vector<std::uint8_t> out;
        if (basic.direction == usbip::Out) {
            if (s.transferBufferLength < 0 || s.transferBufferLength > MaxTransfer)
                return;
            out.resize(static_cast<std::size_t>(s.transferBufferLength));
            if (!receive(out))
                return;
        }
        submit(s, std::move(out));
    }
}

void UsbipServer::submit(const usbip::Submit &s, std::vector<std::uint8_t> out)
{
    Urb urb{s.basic.seqnum, s.setup, std::move(out)};
    {
        std::lock_guard guard(m_lock);
        Request request;
        request.time = Clock::now();
        request.device = m_number;
        request.call = Call::Control;
        request.setup = s.setup;
        request.data = urb.out;
        urb.entry = m_record.add(std::move(request));
        if (m_number == 0)
            m_unnumbered.push_back(urb.entry);
    }
    // The device has endpoint 0 alone.
    if (s.basic.ep != 0)
        return answer(urb, {});
    m_queue.push_back(std::move(urb));
    if (m_queue.size() == 1)
        answerQueue();
}

void UsbipServer::answerQueue()
{
    while (!m_queue.empty() && !m_queue.front().held) {
        Urb &urb = m_queue.front();
        const Reply reply = endpointZeroReply(*m_device, urb.setup, urb.out);
        if (reply.fault.drop)
            return drop();
        if (reply.answer == Answer::Silent) {
            urb.held = true; // until the host gives up on it
            return;
        }
        answer(urb, reply);
        m_queue.pop_front();
    }
}

void UsbipServer::answer(const Urb &urb, const Reply &reply)
{
    usbip::SubmitResult result;
    result.basic = {usbip::RetSubmit, urb.seqnum};
    std::span<const std::uint8_t> in;
    if (reply.answer == Answer::Normal) {
        const bool isIn = urb.setup.requestType & USB_DIR_IN;
        if (isIn)
            in = std::span(reply.data)
                     .first(std::min<std::size_t>(reply.data.size(), urb.setup.length));
        result.status = reply.fault.status;
        result.actualLength = static_cast<std::int32_t>(isIn ? in.size() : urb.out.size());
    } else {
        result.status = -EPIPE;
    }
    // A failed IN transfer's record keeps the bytes the device sent for it.
    m_record.finish(urb.entry, result.status ? -1 : result.actualLength, -result.status,
                    std::vector<std::uint8_t>(in.begin(), in.end()));
    send(usbip::encode(result), in);
}

void UsbipServer::unlink(const usbip::Unlink &u)
{
    usbip::UnlinkResult result;
    result.basic = {usbip::RetUnlink, u.basic.seqnum};
    const auto found = std::ranges::find(m_queue, u.unlinkSeqnum, &Urb::seqnum);
    if (found == m_queue.end())
        return send(usbip::encode(result)); // answered already
    const bool first = found == m_queue.begin();
    m_record.finish(found->entry, -1, ECONNRESET);
    m_queue.erase(found);
    result.status = -ECONNRESET;
    send(usbip::encode(result));
    if (first)
        answerQueue();
}

bool UsbipServer::receive(std::span<std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::recv(m_socket, bytes.data(), bytes.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

void UsbipServer::send(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data)
{
    // One write for header and data: the host reads them as one packet.
    std::vector<std::uint8_t> packet(header.begin(), header.end());
    packet.insert(packet.end(), data.begin(), data.end());
    std::span<const std::uint8_t> rest(packet);
    while (!rest.empty()) {
        const ssize_t n = ::send(m_socket, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the host is gone; the receiving side ends the connection
        rest = rest.subspan(static_cast<std::size_t>(n));
    }
}

} // namespace devsim

// SPDX-License-Identifier: MIT
// The machine on the running kernel: each plugged device is a USB/IP connection attached to
// vhci-hcd, which enumerates it like a device on a cable. Every process sees its node under
// /dev/bus/usb through the kernel's own usbfs; nothing is preloaded. Needs root.
#pragma once

#include "transport.h"
#include "usbipserver.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class UsbipTransport : public Transport
{
public:
    // The kernel lets root open any node, numbers the devices itself, keeps a transfer's
    // time-out and opening to itself and answers a lost device's handles without it. It
    // cancels a transfer at its time-out (the device sees the unlink) and ends those in flight
    // at an unplug with ESHUTDOWN. A URB's status reaches the caller unchanged, and the
    // connection can drop at any request, the enumeration's too.
    static constexpr Capabilities Offers{
        .refusesOpens = false,
        .nodesForEveryUser = true,
        .firstDeviceNumber = std::nullopt,
        .recordsTimeouts = false,
        .recordsHandles = false,
        .recordsCallsAfterUnplug = false,
        .refusedOpensCostDescriptors = false,
        .answersEnumeration = true,
        .timedOutError = ECONNRESET,
        .unpluggedError = ESHUTDOWN,
        .reportsTransferStatuses = true,
        .dropsConnections = true,
        .showsInterfaceClaims = true,
    };

    // Throws std::runtime_error when vhci-hcd is not there or this process is not root.
    explicit UsbipTransport(Record &record);
    // Unplugs every device still plugged in.
    ~UsbipTransport() override;
    UsbipTransport(const UsbipTransport &) = delete;
    UsbipTransport &operator=(const UsbipTransport &) = delete;

    Capabilities capabilities() const override { return Offers; }
    // Attaches the device at a free high-speed port of vhci_hcd.0 as a full-speed device and
    // returns once the kernel has configured it and its node exists, under the number the
    // kernel gave it (the port of the machine does not matter to the kernel); with number 0
    // once the connection dropped at a fault before that.
    Address attach(const std::shared_ptr<Device> &device, int port) override;
    // Closes the connection and returns once the node is gone.
    void detach(const Device &device) override;

    std::vector<std::string> childEnvironment() const override;
    std::string linkTarget(const std::string &node) const override;
    // USBDEVFS_CLAIMINTERFACE on a descriptor of the node of this process's own, kept until
    // the claim is let go or the device unplugged.
    void claimInterface(const Device &device, bool claimed) override;

private:
    struct Plugged
    {
        const Device *device = nullptr;
        Address address;
        std::unique_ptr<UsbipServer> server;
        int claim = -1; // the descriptor that holds interface 0, if one does
    };

    static void unplug(Plugged &plugged);

    Record &m_record;
    std::mutex m_lock; // guards the two below
    std::vector<Plugged> m_plugged;
    std::uint32_t m_nextDevid = 1;
};

} // namespace devsim

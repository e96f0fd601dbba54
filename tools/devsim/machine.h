// SPDX-License-Identifier: MIT
// A machine with debug devices plugged in and out, on one of two transports (transport.h):
// umockdev's emulated usbdevfs, or USB/IP into the running kernel. The record of what reached
// the devices, their numbers and the plug bookkeeping are the same on both.
#pragma once

#include "device.h"
#include "request.h"
#include "transport.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class Machine
{
public:
    // umockdev: creates the testbed and sets UMOCKDEV_DIR in this process, one machine at a
    // time. USB/IP: needs root and vhci-hcd (/sys/devices/platform/vhci_hcd.0); throws
    // std::runtime_error saying what is missing.
    explicit Machine(TransportKind kind = defaultTransportKind());
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    TransportKind transportKind() const { return m_kind; }
    // What its transport offers; what tests ask rather than which transport runs.
    Capabilities capabilities() const { return m_transport->capabilities(); }
    // umockdev's testbed; empty on USB/IP.
    std::string rootDir() const;
    // The environment for a program that is to see the machine: on umockdev this process's
    // with LD_PRELOAD and UMOCKDEV_DIR set, on USB/IP this process's as it is.
    std::vector<std::string> childEnvironment() const;

    // Plugs in a new device at the next free port, under the next device number; returns
    // once programs can open its node (on USB/IP, once the kernel has enumerated and
    // configured it).
    std::shared_ptr<Device> plug(std::uint16_t vendorId = USBDeviceVendorID,
                                 std::uint16_t productId = USBDeviceProductID);
    // Plugs an unplugged device in again (also one whose connection dropped at a fault), at
    // its port, under the next device number, as plug() does; its queued output, keys and
    // faults are kept. Where its connection drops at a fault in the enumeration, it returns
    // with the device unplugged, once the kernel is done with it.
    void replug(const std::shared_ptr<Device> &device);
    // The cable pulled: returns once the node is gone. Calls on handles still open fail with
    // ENODEV; a transfer left waiting fails too (umockdev: ENODEV, the kernel: ESHUTDOWN).
    void unplug(Device &device);

    // Every request that reached a device (on umockdev every call on a node, the root hub's
    // too; see request.h), in order of arrival; from the given one on, so long runs need not
    // copy the whole record each time.
    std::vector<Request> requests(std::size_t from = 0) const;
    std::size_t requestCount() const;
    // Waits until the condition holds for the recorded requests; false on time-out. The
    // condition runs with the record locked: it must not call the machine.
    bool waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                 std::chrono::milliseconds timeout) const;

    // Processes that hold the device's node open, found by their /proc/PID/fd links (a node
    // that was unplugged is still found: its links read "... (deleted)").
    std::vector<pid_t> holders(const Device &device) const;
    // How many descriptors of process pid refer to the node.
    int openCount(const Device &device, pid_t pid) const;
    // Another program's claim on interface 0 of the plugged device, as usb_claim_interface
    // makes it, or its end; only where capabilities().showsInterfaceClaims.
    void claimInterface(const Device &device, bool claimed);
    // How many open() calls the device has refused so far, over all its plugs (only where
    // capabilities().refusesOpens).
    int refusedOpens(const Device &device) const;

private:
    void attach(const std::shared_ptr<Device> &device, int port);

    const TransportKind m_kind;
    Record m_record;
    std::unique_ptr<Transport> m_transport;
    mutable std::mutex m_lock; // guards the ports
    std::map<const Device *, int> m_ports;
};

} // namespace devsim

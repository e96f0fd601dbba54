// SPDX-License-Identifier: MIT
// How the emulated devices reach the kernel interface that programs use: through umockdev's
// emulation of usbdevfs (in this process and the children it starts under its preload), or
// through USB/IP into the running kernel's vhci-hcd, where every process sees them as real
// devices.
#pragma once

#include "device.h"
#include "request.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

enum class TransportKind
{
    Umockdev,
    Usbip,
};

// DEVSIM_TRANSPORT: "umockdev" (also when unset or empty) or "usbip"; anything else throws.
TransportKind defaultTransportKind();
// "umockdev" or "usbip"; anything else throws std::invalid_argument naming the choices.
TransportKind parseTransportKind(std::string_view name);

// What a transport lets a device do and what its record can see. Tests ask these rather than
// which transport runs, so that a third transport states its own and the tests hold on it.
struct Capabilities
{
    // A device can refuse an open() of its node (Device::setRefuseOpen), even to root.
    bool refusesOpens = false;
    // The nodes are the kernel's, which every process and user reaches; otherwise only this
    // process and the programs it starts with childEnvironment() see them.
    bool nodesForEveryUser = false;
    // The number the first device plugged gets, each plug after it the next one; none where
    // the kernel chooses.
    std::optional<int> firstDeviceNumber;
    // The record holds each transfer's own time-out and which opening of the node made it.
    bool recordsTimeouts = false;
    bool recordsHandles = false;
    // The record holds the calls on a handle still open after an unplug (answered ENODEV).
    bool recordsCallsAfterUnplug = false;
    // An open() the node refuses, or of a node that is gone, leaves a descriptor open in the
    // caller and in this process: umockdev's preload keeps the connection it made for it.
    bool refusedOpensCostDescriptors = false;
    // The device answers the standard requests of an enumeration (GET_STATUS,
    // SET_CONFIGURATION) besides GET_DESCRIPTOR, which alone it answers otherwise.
    bool answersEnumeration = false;
    // The error on record for a transfer whose time-out ran out (its caller meets ETIMEDOUT
    // whatever the transport), and the one a transfer still waiting at an unplug ends with.
    int timedOutError = 0;
    int unpluggedError = 0;
    // A fault (Device::injectFault) can end a transfer with any status a host controller
    // reports, or cut its answer short: the caller meets them as the kernel hands them on.
    bool reportsTransferStatuses = false;
    // A fault can drop the device's connection at a request (Fault::drop), the kernel's
    // enumeration included (FaultTarget::GetDescriptor), as a pulled cable would.
    bool dropsConnections = false;
    // Another program's claim on interface 0 (Machine::claimInterface) shows in sysfs as the
    // kernel shows it: usbfs as the interface's driver.
    bool showsInterfaceClaims = false;
};

// What the transport of that kind offers, for a test that starts a machine in another process.
Capabilities capabilitiesOf(TransportKind kind);

// Where programs find a plugged device.
struct Address
{
    int bus = 0;
    int number = 0;
};

// One transport's side of a machine. The machine keeps the record, the ports and the devices'
// addresses; a transport puts devices on the bus and answers what reaches them, into the record.
class Transport
{
public:
    virtual ~Transport() = default;

    virtual Capabilities capabilities() const = 0;

    // Puts the device on the bus at the machine's port (1, 2, ...) and returns once programs
    // can open its node, or with number 0 once its connection dropped during the enumeration.
    virtual Address attach(const std::shared_ptr<Device> &device, int port) = 0;
    // Takes it off the bus, if it is on it; returns once its node is gone.
    virtual void detach(const Device &device) = 0;

    virtual std::vector<std::string> childEnvironment() const = 0;
    // Where a descriptor of the node links to in /proc/PID/fd, besides the node itself.
    virtual std::string linkTarget(const std::string &node) const = 0;
    // Claims interface 0 of the plugged device, as another program would through its node, or
    // lets it go; where capabilities().showsInterfaceClaims.
    virtual void claimInterface(const Device &device, bool claimed) = 0;
    // How many open() calls of the device were refused: only an emulation refuses them.
    virtual int refusedOpens(const Device &) const { return 0; }
    // The emulation's root directory; empty where the kernel is real.
    virtual std::string rootDir() const { return {}; }
};

std::unique_ptr<Transport> makeTransport(TransportKind kind, Record &record);

} // namespace devsim

// SPDX-License-Identifier: MIT
// How the emulated devices reach the kernel interface that programs use: through umockdev's
// emulation of usbdevfs (in this process and the children it starts under its preload), or
// through USB/IP into the running kernel's vhci-hcd, where every process sees them as real
// devices.
#pragma once

#include "device.h"
#include "request.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

enum class Transport
{
    Umockdev,
    Usbip,
};

// DEVSIM_TRANSPORT: "umockdev" (also when unset or empty) or "usbip"; anything else throws.
Transport defaultTransport();
// "umockdev" or "usbip"; anything else throws std::invalid_argument naming the choices.
Transport parseTransport(std::string_view name);
const char *transportName(Transport transport);

// Where programs find a plugged device.
struct Address
{
    int bus = 0;
    int number = 0;
};

// One transport's side of a machine. The machine keeps the record, the ports and the devices'
// addresses; a transport puts devices on the bus and answers what reaches them, into the record.
class Backend
{
public:
    virtual ~Backend() = default;

    // Puts the device on the bus at the machine's port (1, 2, ...) and returns once programs
    // can open its node.
    virtual Address attach(const std::shared_ptr<Device> &device, int port) = 0;
    // Takes it off the bus, if it is on it; returns once its node is gone.
    virtual void detach(const Device &device) = 0;

    virtual std::vector<std::string> childEnvironment() const = 0;
    // Where a descriptor of the node links to in /proc/PID/fd, besides the node itself.
    virtual std::string linkTarget(const std::string &node) const = 0;
    // How many open() calls of the device were refused: only an emulation refuses them.
    virtual int refusedOpens(const Device &) const { return 0; }
    // The emulation's root directory; empty where the kernel is real.
    virtual std::string rootDir() const { return {}; }
};

std::unique_ptr<Backend> makeBackend(Transport transport, Record &record);

// Descriptors of process pid whose /proc/PID/fd link names the node or target, also once the
// node is gone (the link then reads "... (deleted)").
int descriptorsOn(const std::string &node, const std::string &target, pid_t pid);
// The processes with at least one such descriptor.
std::vector<pid_t> holdersOf(const std::string &node, const std::string &target);

} // namespace devsim

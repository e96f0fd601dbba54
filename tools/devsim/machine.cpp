// SPDX-License-Identifier: MIT
#include "machine.h"

#include "nodeholders.h"

namespace devsim {

// Ties one transport to one record and gives each device a port that it keeps. Plugging and
// replugging both end in attach(), which puts the device on the bus and then stores the address it
// got there. The record is declared before the transport, which holds on to it by reference, so it
// is built first and destroyed after it.
Machine::Machine(TransportKind kind) : m_kind(kind), m_transport(makeTransport(kind, m_record)) {}

Machine::~Machine() = default;

std::string Machine::rootDir() const
{
    return m_transport->rootDir();
}

std::vector<std::string> Machine::childEnvironment() const
{
    return m_transport->childEnvironment();
}

std::shared_ptr<Device> Machine::plug(std::uint16_t vendorId, std::uint16_t productId)
{
    auto device = std::make_shared<Device>(vendorId, productId);
    int port;
    {
        std::lock_guard guard(m_lock);
        // No entry leaves the map, so ports run 1, 2, 3 in order of plugging, and an unplugged
        // device's port stays reserved for its replug.
        port = static_cast<int>(m_ports.size()) + 1;
        m_ports[device.get()] = port;
    }
    attach(device, port);
    return device;
}

void Machine::replug(const std::shared_ptr<Device> &device)
{
    int port;
    {
        std::lock_guard guard(m_lock);
        // Throws std::out_of_range for a device that this machine did not plug.
        port = m_ports.at(device.get());
    }
    if (!device->plugged())
        attach(device, port);
}

void Machine::attach(const std::shared_ptr<Device> &device, int port)
{
    // A connection that drops from here on, in the enumeration or at once after it, leaves
    // the device unplugged.
    const int drops = device->drops();
    const Address address = m_transport->attach(device, port);
    device->setAddress(address.bus, address.number, drops);
}

void Machine::unplug(Device &device)
{
    // The node goes first: replug() passes over a device still marked plugged, so it does not
    // attach one whose removal is under way.
    m_transport->detach(device);
    device.setUnplugged();
}

std::vector<Request> Machine::requests(std::size_t from) const
{
    return m_record.requests(from);
}

std::size_t Machine::requestCount() const
{
    return m_record.size();
}

bool Machine::waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                      std::chrono::milliseconds timeout) const
{
    return m_record.waitFor(condition, timeout);
}

std::vector<pid_t> Machine::holders(const Device &device) const
{
    // After an unplug node() still gives the last path; after a replug it gives the new one, and
    // descriptors left on the earlier node no longer count.
    return holdersOf(device.node(), m_transport->linkTarget(device.node()));
}

int Machine::openCount(const Device &device, pid_t pid) const
{
    return descriptorsOn(device.node(), m_transport->linkTarget(device.node()), pid);
}

void Machine::claimInterface(const Device &device, bool claimed)
{
    m_transport->claimInterface(device, claimed);
}

int Machine::refusedOpens(const Device &device) const
{
    return m_transport->refusedOpens(device);
}

} // namespace devsim

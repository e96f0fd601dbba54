// SPDX-License-Identifier: MIT
#include "transport.h"

#include "umockdevtransport.h"
#include "usbiptransport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace devsim {

// Turns a name or the environment's default into a transport, and finds which processes hold a
// device node open. The default goes through the same parser as a name given directly, so both
// accept the same words; the error is rethrown with the variable's name in front and keeps its
// type for callers that catch it. The search works from the links in /proc alone.
TransportKind defaultTransportKind()
{
    const char *name = std::getenv("DEVSIM_TRANSPORT");
    if (!name || !*name)
        return TransportKind::Umockdev;
    try {
        return parseTransportKind(name);
    } catch (const std::invalid_argument &error) {
        throw std::invalid_argument(std::string("DEVSIM_TRANSPORT: ") + error.what());
    }
}

TransportKind parseTransportKind(std::string_view name)
{
    if (name == "umockdev")
        return TransportKind::Umockdev;
    if (name == "usbip")
        return TransportKind::Usbip;
    throw std::invalid_argument("unknown transport \"" + std::string(name) +
                                "\" (umockdev or usbip)");
}

Capabilities capabilitiesOf(TransportKind kind)
{
    return kind == TransportKind::Usbip ? UsbipTransport::Offers : UmockdevTransport::Offers;
}

// The transport writes to the record for as long as it lives, so the record must outlive it.
std::unique_ptr<Transport> makeTransport(TransportKind kind, Record &record)
{
    if (kind == TransportKind::Usbip)
        return std::make_unique<UsbipTransport>(record);
    return std::make_unique<UmockdevTransport>(record);
}

int descriptorsOn(const std::string &node, const std::string &target, pid_t pid)
{
    int count = 0;
    std::error_code error;
    const auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    // With the error code, a process that has ended or may not be inspected gives an empty range
    // and so a count of 0.
    for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
        std::string link = std::filesystem::read_symlink(entry.path(), error);
        // The suffix is 10 characters long; without it, the link of an unplugged node compares
        // equal again.
        if (link.ends_with(" (deleted)"))
            link.resize(link.size() - 10);
        if (link == target || link == node)
            ++count;
    }
    return count;
}

std::vector<pid_t> holdersOf(const std::string &node, const std::string &target)
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only names made of digits alone are processes; std::stoi() would throw on one like
        // "self".
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (descriptorsOn(node, target, pid) > 0)
            pids.push_back(pid);
    }
    return pids;
}

} // namespace devsim

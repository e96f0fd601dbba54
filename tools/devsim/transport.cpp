// SPDX-License-Identifier: MIT
#include "transport.h"

#include "umockdevtransport.h"
#include "usbiptransport.h"

#include <cstdlib>
#include <stdexcept>

namespace devsim {

// Chooses the transport, from the environment or by name, and builds it or reports what it offers.
TransportKind defaultTransportKind()
{
    const char *name = std::getenv("DEVSIM_TRANSPORT");
    if (!name || !*name)
        return TransportKind::Umockdev;
    try {
        return parseTransportKind(name);
    } catch (const std::invalid_argument &error) {
        // Puts the variable's name in front, so a bad value reads: DEVSIM_TRANSPORT: unknown
        // transport "foo" (umockdev or usbip).
        throw std::invalid_argument(std::string("DEVSIM_TRANSPORT: ") + error.what());
    }
}

TransportKind parseTransportKind(std::string_view name)
{
    // The match is exact, case included: "USBIP" throws.
    if (name == "umockdev")
        return TransportKind::Umockdev;
    if (name == "usbip")
        return TransportKind::Usbip;
    throw std::invalid_argument("unknown transport \"" + std::string(name) +
                                "\" (umockdev or usbip)");
}

Capabilities capabilitiesOf(TransportKind kind)
{
    // Reads a constant of the class, so asking creates no testbed and needs no kernel module.
    return kind == TransportKind::Usbip ? UsbipTransport::Offers : UmockdevTransport::Offers;
}

std::unique_ptr<Transport> makeTransport(TransportKind kind, Record &record)
{
    // The transport works on the caller's record by reference, so the record must outlive it.
    if (kind == TransportKind::Usbip)
        return std::make_unique<UsbipTransport>(record);
    return std::make_unique<UmockdevTransport>(record);
}

} // namespace devsim

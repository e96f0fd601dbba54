// SPDX-License-Identifier: MIT
// Whether another program holds interface 0 of the device, as sysfs tells it: while a program
// has claimed an interface through its node, usbfs is that interface's driver. The link claims
// no interface, so such a claim is never its own. Vendor requests pass every claim in usbfs:
// without this look the terminal would take the replies meant for the claiming program.
#pragma once

#include <string>

struct usb_bus;
struct usb_device;

class InterfaceClaim
{
public:
    // Finds the device in sysfs by the bus and device number of libusb's records.
    InterfaceClaim(const struct usb_bus &bus, const struct usb_device &device);

    // False also where sysfs does not show the device or its configuration.
    bool heldByAnother() const;

private:
    std::string m_name; // the kernel's name of the device, "1-2"; empty when not found
};

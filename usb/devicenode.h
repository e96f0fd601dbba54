// SPDX-License-Identifier: MIT
// The device's node at its usual place, /dev/bus/usb/BBB/DDD, held open across usb_open.
// The libusb 0.1 providers differ where the node cannot be opened: libusb-compat refuses the
// handle, Debian's 0.1.12 falls back to a read-only open, or hands out a handle on no
// descriptor at all when the node is gone (the device unplugged between the rescan and the
// open). The link trusts neither and asks the node itself, before and after the open.
// The node held is also the terminal's claim on the device: an exclusive advisory lock on it,
// kept until the node is let go, so that a second terminal, of any user, polls it no more.
#pragma once

#include <sys/stat.h>

#include <string>

struct usb_bus;
struct usb_device;

class DeviceNode
{
public:
    enum State
    {
        Held,      // open for reading and writing, and ours alone; it lives while heldIsThere()
        Taken,     // open for reading and writing, but locked by another terminal
        Refused,   // there, but not for us to read and write (no udev rule or ACL yet)
        Gone,      // its bus is at the usual place, the node no longer
        Elsewhere, // no such bus at the usual place: the library's usbfs root is another one
    };

    DeviceNode(const struct usb_bus &bus, const struct usb_device &device);
    ~DeviceNode();
    DeviceNode(const DeviceNode &) = delete;
    DeviceNode &operator=(const DeviceNode &) = delete;

    State state() const { return m_state; }
    // The node at the path is still the one held: an open by path since then met it live.
    bool heldIsThere() const;

private:
    bool lock() const;

    std::string m_path;
    State m_state = Elsewhere;
    int m_fd = -1;
    struct stat m_held = {};
};

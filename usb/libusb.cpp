// SPDX-License-Identifier: MIT
#include "usb/libusb.h"

#include "usb/devicenode.h"

#include <mutex>

TUSBDevice USBDevice;

namespace {

// The same bits in libusb's terms, which name them.
static_assert(USBRequestTypeIn == (USB_ENDPOINT_IN | USB_TYPE_VENDOR | USB_RECIP_INTERFACE));
static_assert(USBRequestTypeOut == (USB_ENDPOINT_OUT | USB_TYPE_VENDOR | USB_RECIP_DEVICE));

bool controlTransfer(TUSBDevice &Device, int RequestType, int32_t Request, int32_t Value,
                     int32_t Index, unsigned char *Buffer, int32_t Size, int32_t *Result)
{
    std::shared_lock lock(Device.lock);
    if (!Device.Handle)
        return false;
    // Another program's now: no request of ours may take its replies or reach it as its own.
    if (Device.claim && Device.claim->heldByAnother())
        return false;
    const int32_t count = usb_control_msg(Device.Handle, RequestType, Request, Value, Index,
                                          reinterpret_cast<char *>(Buffer), Size,
                                          static_cast<int>(USBTimeout.count()));
    Device.Count = count;
    if (Result)
        *Result = count;
    return count >= 0;
}

// usbfs refuses every transfer on a node opened read-only, and a handle on a node that is gone
// fails its first poll: either would show the device as connected until then, again and
// again. So the node is held open for reading and writing across usb_open, and a handle is
// kept only if the node at its path is still the one held afterwards: then usb_open, which
// opens by path, met it live. A device the user may not use yet is taken by the first search
// after the user gains access; a node at another usbfs root is left to usb_open alone.
// The node stays held, and locked, for as long as the handle is open: a device another
// terminal holds, or whose interface another program claimed, is not opened at all.
bool openLive(TUSBDevice &Device)
{
    auto node = std::make_unique<DeviceNode>(*Device.Bus, *Device.Dev);
    if (node->state() != DeviceNode::Held && node->state() != DeviceNode::Elsewhere)
        return false;
    std::unique_ptr<InterfaceClaim> claim;
    if (node->state() == DeviceNode::Held) {
        claim = std::make_unique<InterfaceClaim>(*Device.Bus, *Device.Dev);
        if (claim->heldByAnother())
            return false;
    }
    Device.Handle = usb_open(Device.Dev);
    if (Device.Handle && node->state() == DeviceNode::Held && !node->heldIsThere()) {
        usb_close(Device.Handle);
        Device.Handle = nullptr;
    }
    if (!Device.Handle)
        return false;
    Device.node = std::move(node);
    Device.claim = std::move(claim);
    return true;
}

} // namespace

void USBInit(TUSBDevice &Device)
{
    std::unique_lock lock(Device.lock);
    Device.Dev = nullptr;
    Device.Handle = nullptr;
    usb_init();
}

bool USBOpenDevice(TUSBDevice &Device)
{
    // Held across the rescan too: the library rebuilds its lists there.
    std::unique_lock lock(Device.lock);
    usb_find_busses();
    usb_find_devices();
    Device.Dev = nullptr;
    Device.Handle = nullptr;
    for (Device.Bus = usb_get_busses(); Device.Bus; Device.Bus = Device.Bus->next) {
        for (Device.Dev = Device.Bus->devices; Device.Dev; Device.Dev = Device.Dev->next) {
            const usb_device_descriptor &descriptor = Device.Dev->descriptor;
            if (descriptor.idVendor == Device.VendorID &&
                descriptor.idProduct == Device.ProductID) {
                return openLive(Device);
            }
        }
    }
    return false;
}

bool USBCloseDevice(TUSBDevice &Device)
{
    std::unique_lock lock(Device.lock);
    if (!Device.Handle)
        return false;
    const bool closed = usb_close(Device.Handle) == 0;
    // Even a failed usb_close ends the handle's life: it must never reach the library again.
    Device.Dev = nullptr;
    Device.Handle = nullptr;
    // Only now may another terminal take the device.
    Device.claim.reset();
    Device.node.reset();
    return closed;
}

bool USBControlIn(TUSBDevice &Device, int32_t Request, int32_t Value, int32_t Index, int32_t Size,
                  int32_t *Result)
{
    return controlTransfer(Device, USBRequestTypeIn, Request, Value, Index, Device.InBuffer, Size,
                           Result);
}

bool USBControlOut(TUSBDevice &Device, int32_t Request, int32_t Value, int32_t Index, int32_t Size,
                   int32_t *Result)
{
    return controlTransfer(Device, USBRequestTypeOut, Request, Value, Index, Device.OutBuffer, Size,
                           Result);
}

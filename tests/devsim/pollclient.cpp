// SPDX-License-Identifier: MIT
// pollclient POLLS [KEYS]: a small libusb 0.1 client of the debug device. Opens the first
// 0x1001:0x6666 device, sends KEYS as key requests, then makes POLLS poll requests 50 ms
// apart and writes what arrives to stdout. Exit status 0, or 3 when no device was found.
#include <usb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

usb_dev_handle *openDebugDevice()
{
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *device = bus->devices; device; device = device->next)
            if (device->descriptor.idVendor == 0x1001 && device->descriptor.idProduct == 0x6666)
                return usb_open(device);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    const int polls = argc > 1 ? std::atoi(argv[1]) : 20;
    const char *keys = argc > 2 ? argv[2] : "";
    usb_dev_handle *handle = openDebugDevice();
    if (!handle)
        return 3;
    for (const char *key = keys; *key; ++key)
        usb_control_msg(handle, 0x40, 0, 0, 0, const_cast<char *>(key), 1, 5000);
    char buffer[256];
    for (int i = 0; i < polls; ++i) {
        ::usleep(50000);
        const int n = usb_control_msg(handle, 0xC1, 0, 0, 0, buffer, sizeof buffer, 5000);
        if (n > 0)
            std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    }
    usb_close(handle);
    return 0;
}

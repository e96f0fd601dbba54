// SPDX-License-Identifier: MIT
// pollclient POLLS [KEYS]: a small libusb 0.1 client of the debug device. Opens the first
// 0x1001:0x6666 device, sends KEYS as key requests, then makes POLLS poll requests 50 ms
// apart and writes what arrives to stdout. Exit status 0, or 3 when no device was found.
#include "usb/debugchannel.h"

#include <usb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Its own pace, in microseconds; any will do.
constexpr useconds_t PollInterval = 50000;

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
    const int timeout = static_cast<int>(USBTimeout.count());
    constexpr USBSetup key = USBKeyRequest;
    for (const char *typed = keys; *typed; ++typed)
        usb_control_msg(handle, key.requestType, key.request, key.value, key.index,
                        const_cast<char *>(typed), key.length, timeout);
    constexpr USBSetup poll = USBPollRequest;
    char buffer[poll.length];
    for (int i = 0; i < polls; ++i) {
        ::usleep(PollInterval);
        const int n = usb_control_msg(handle, poll.requestType, poll.request, poll.value,
                                      poll.index, buffer, poll.length, timeout);
        if (n > 0)
            std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    }
    usb_close(handle);
    return 0;
}

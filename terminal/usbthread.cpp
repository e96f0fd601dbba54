// SPDX-License-Identifier: MIT
#include "terminal/usbthread.h"

#include "usb/libusb.h"

TUSBThread::TUSBThread(TUSBDevice &device, StatusHandoff showStatus, BlockHandoff showBlock)
    : Device(device), ShowStatus(std::move(showStatus)), ShowBlock(std::move(showBlock))
{
    Start();
}

TUSBThread::~TUSBThread() = default;

void TUSBThread::Execute()
{
    if (Terminated())
        return;
    do {
        // A sleep, not a fixed-rate timer: the next poll comes 50 ms after the previous
        // cycle's transfer and hand-off have ended.
        msleep(CycleWaitMs);
        if (Device.Connected == 0)
            Search();
        else
            Poll();
    } while (!Terminated());
}

void TUSBThread::Search()
{
    Device.VendorID = DeviceVendorID;
    Device.ProductID = DeviceProductID;
    if (!USBOpenDevice(Device))
        return;
    Device.Connected = 1;
    Synchronize([this] { ShowStatus(ConnectedText()); });
}

void TUSBThread::Poll()
{
    // Our own count: a key request on the GUI thread may store its count in the record
    // between this transfer and the next line.
    int32_t count = 0;
    if (!USBControlIn(Device, 0, 0, 0, PollSize, &count)) {
        Device.Connected = 0;
        USBCloseDevice(Device);
        Synchronize([this] { ShowStatus(NotConnectedText()); });
    } else if (count > 0) {
        Synchronize([this, count] { ShowBlock(Device.InBuffer, count); });
    }
}

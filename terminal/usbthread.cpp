// SPDX-License-Identifier: MIT
#include "terminal/usbthread.h"

#include "usb/libusb.h"

#include <utility>

TUSBThread::TUSBThread(TUSBDevice &device, StatusHandoff showStatus, BlockHandoff showBlock)
    : m_device(device), m_showStatus(std::move(showStatus)), m_showBlock(std::move(showBlock))
{
    // Qt names the OS thread after the object when it starts: the kernel's usbfs messages,
    // top -H and ps -L then say which thread made a failed request, not "QThread".
    setObjectName(QStringLiteral("USBThread"));
    launch();
}

TUSBThread::~TUSBThread() = default;

void TUSBThread::Execute()
{
    while (!terminated()) {
        // A sleep, not a fixed-rate timer: the next poll comes CycleWait after the previous
        // cycle's transfer and hand-off have ended.
        msleep(static_cast<unsigned long>(CycleWait.count()));
        if (m_device.Connected == 0)
            search();
        else
            poll();
    }
}

void TUSBThread::search()
{
    // Written before every search, not once at the start: the record is shared with the
    // window and the device link, and a search then looks for the identity named here,
    // whatever the record held before.
    m_device.VendorID = USBDeviceVendorID;
    m_device.ProductID = USBDeviceProductID;
    if (!USBOpenDevice(m_device))
        return;
    m_device.Connected = 1;
    // Read now, on the thread that alone rescans: the next rescan may free these records.
    m_board = boardText(QString::fromLatin1(m_device.Bus->dirname),
                        QString::fromLatin1(m_device.Dev->filename));
}

void TUSBThread::poll()
{
    // Our own count: a key request on the GUI thread may store its count in the record
    // between this transfer and the next line.
    int32_t count = 0;
    constexpr USBSetup poll = USBPollRequest;
    if (!USBControlIn(m_device, poll.request, poll.value, poll.index, poll.length, &count)) {
        m_device.Connected = 0;
        USBCloseDevice(m_device);
        // A device never shown connected changes nothing: the window already says so.
        if (std::exchange(m_shownConnected, false))
            Synchronize([this] { m_showStatus(notConnectedText(), QString()); });
    } else if (!std::exchange(m_shownConnected, true)) {
        // One hand-off for both, the status before the block, as every cycle makes one at most.
        Synchronize([this, count] {
            m_showStatus(connectedText(), m_board);
            if (count > 0)
                m_showBlock(m_device.InBuffer, count);
        });
    } else if (count > 0) {
        Synchronize([this, count] { m_showBlock(m_device.InBuffer, count); });
    }
}

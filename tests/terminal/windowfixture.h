// SPDX-License-Identifier: MIT
// The window over the libusb test double: a bus to plug the device into, the window made and
// shown, and at the end no handle left open and no misuse of the library.
#pragma once

#include "logview/logview.h"
#include "platform/statusbar.h"
#include "terminal/main.h"
#include "terminal/usbthread.h"
#include "tests/fakeusb/fakeusb.h"
#include "usb/libusb.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

inline const QString Connected = QStringLiteral("Устройство подключено");
inline const QString NotConnected = QStringLiteral("Устройство не подключено!");

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeUsb::reset();
        bus = FakeUsb::addBus();
    }

    void TearDown() override
    {
        form.reset();
        EXPECT_EQ(FakeUsb::openHandles(), 0);
        EXPECT_TRUE(FakeUsb::violations().empty());
    }

    void create() { form = createForm<TForm1>(); }

    void showAndActivate()
    {
        form->showCentred();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void connect()
    {
        FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
        create();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusBar1->panelText() == Connected; }));
    }

    static std::vector<FakeUsb::ControlCall> keyRequests()
    {
        std::vector<FakeUsb::ControlCall> requests;
        for (const FakeUsb::ControlCall &call : FakeUsb::controlCalls())
            if (call.requestType == USBKeyRequest.requestType)
                requests.push_back(call);
        return requests;
    }

    usb_bus *bus = nullptr;
    FormPtr<TForm1> form;
};

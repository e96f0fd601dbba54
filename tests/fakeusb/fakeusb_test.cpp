// SPDX-License-Identifier: MIT
// The double's own rules, which every suite built on it relies on to catch misuse.
#include "fakeusb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The double's state is global, so each test resets it first. The bus and device are added before
// any search and are therefore listed without one.
class FakeUsbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeUsb::reset();
        bus = FakeUsb::addBus();
        device = FakeUsb::addDevice(bus, 0x1001, 0x6666);
    }

    usb_bus *bus = nullptr;
    struct usb_device *device = nullptr;
};

TEST_F(FakeUsbTest, ListsChangeOnlyInARescan)
{
    struct usb_device *later = FakeUsb::addDevice(bus, 0x1001, 0x6667);
    EXPECT_EQ(usb_get_busses(), bus) << "additions before the first search show at once";
    EXPECT_EQ(device->next, later);
    // Both searches find nothing new, since everything is already listed, but they end the phase
    // of immediate additions. What follows has to wait for a rescan.
    EXPECT_EQ(usb_find_busses(), 0);
    EXPECT_EQ(usb_find_devices(), 0);

    usb_bus *second = FakeUsb::addBus();
    struct usb_device *plugged = FakeUsb::addDevice(second, 0x1001, 0x6666);
    FakeUsb::removeDevice(device);
    // Neither the new bus nor the removal shows yet: the lists are still those of the last search.
    EXPECT_EQ(bus->next, nullptr);
    EXPECT_EQ(bus->devices, device);

    EXPECT_EQ(usb_find_busses(), 1);
    EXPECT_EQ(bus->next, second);
    EXPECT_EQ(second->prev, bus);
    // usb_find_busses lists the bus only; its device waits for usb_find_devices.
    EXPECT_EQ(second->devices, nullptr);
    // One device gone from the first bus and one arrived on the second: two changes.
    EXPECT_EQ(usb_find_devices(), 2);
    EXPECT_EQ(bus->devices, later);
    // `later` was second in the list and is now its head, so its link back to the removed device
    // must be cleared.
    EXPECT_EQ(later->prev, nullptr);
    EXPECT_EQ(second->devices, plugged);
    EXPECT_EQ(plugged->bus, second);
    EXPECT_EQ(device->descriptor.idProduct, 0x6666) << "a removed record stays readable";
    EXPECT_THAT(FakeUsb::violations(), IsEmpty());
}

TEST_F(FakeUsbTest, TransferRecordsTheCallAndRunsTheHandler)
{
    usb_dev_handle *handle = usb_open(device);
    ASSERT_NE(handle, nullptr);
    FakeUsb::setControlHandler([](const FakeUsb::ControlCall &call, char *bytes) {
        if (call.requestType & USB_ENDPOINT_IN)
            bytes[0] = 'i';
        // Returning the requested size makes the results below 4 and 1, which shows that the
        // handler's value reaches the caller unchanged.
        return call.size;
    });
    char in[4] = {};
    char out[2] = {'k', 'x'};
    EXPECT_EQ(usb_control_msg(handle, 0xC1, 1, 2, 3, in, 4, 5000), 4);
    // 0x40 lacks the direction bit 0x80 that 0xC1 has, so this is an OUT transfer. Its size is 1
    // of the buffer's two bytes: 'k' is recorded and 'x' is not.
    EXPECT_EQ(usb_control_msg(handle, 0x40, 0, 0, 0, out, 1, 5000), 1);

    EXPECT_EQ(in[0], 'i');
    const std::vector<FakeUsb::ControlCall> calls = FakeUsb::controlCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].device, device);
    EXPECT_THAT(calls[0].dataOut, IsEmpty());
    EXPECT_THAT(calls[1].dataOut, ElementsAre('k'));
    // Not strictly less: two quick calls may read the same clock value.
    EXPECT_LE(calls[0].start, calls[1].start);
    EXPECT_EQ(FakeUsb::openHandles(), 1);
    EXPECT_EQ(usb_close(handle), 0);
    EXPECT_EQ(FakeUsb::openHandles(), 0);
    EXPECT_THAT(FakeUsb::violations(), IsEmpty());
}

// One case: `act` commits the misuse on the fixture's device, and `violation` is the exact text
// the double must record for it.
struct Misuse
{
    const char *name;
    std::function<void(struct usb_device *device)> act;
    const char *violation;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const Misuse &misuse, std::ostream *os)
{
    *os << misuse.name;
}

class MisuseTest : public FakeUsbTest, public ::testing::WithParamInterface<Misuse>
{
};

TEST_P(MisuseTest, IsRecorded)
{
    GetParam().act(device);
    // Exactly one violation, so the steps an `act` takes to set up its misuse must not break a
    // rule themselves.
    EXPECT_THAT(FakeUsb::violations(), ElementsAre(GetParam().violation));
}

// Runs `during` inside a transfer, as another thread could.
void duringTransfer(struct usb_device *device, std::function<void()> during)
{
    // The handler runs on the calling thread with the transfer counted and the double's lock
    // released, so `during` overlaps the transfer without a second thread and can call the API
    // without deadlocking.
    FakeUsb::setControlHandler([during](const FakeUsb::ControlCall &, char *) {
        during();
        return 0;
    });
    usb_control_msg(usb_open(device), 0xC1, 0, 0, 0, nullptr, 0, 5000);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MisuseTest,
    ::testing::Values(Misuse{"CloseUnknown",
                             [](struct usb_device *device) {
                                 // Any address that usb_open did not return will do; the double
                                 // compares it and does not read through it.
                                 usb_close(reinterpret_cast<usb_dev_handle *>(device));
                             },
                             "usb_close on an unknown handle"},
                      Misuse{"CloseTwice",
                             [](struct usb_device *device) {
                                 usb_dev_handle *handle = usb_open(device);
                                 // With a failing first close, the case also shows that the handle
                                 // counts as closed whatever usb_close returned.
                                 FakeUsb::setCloseResult(-5);
                                 usb_close(handle);
                                 usb_close(handle);
                             },
                             "usb_close on a closed handle"},
                      Misuse{"TransferAfterClose",
                             [](struct usb_device *device) {
                                 usb_dev_handle *handle = usb_open(device);
                                 usb_close(handle);
                                 usb_control_msg(handle, 0x40, 0, 0, 0, nullptr, 0, 5000);
                             },
                             "usb_control_msg on a closed handle"},
                      Misuse{"OpenRemoved",
                             [](struct usb_device *device) {
                                 FakeUsb::removeDevice(device);
                                 // Removal takes effect only in a search; without this call the
                                 // device would still be listed and would open.
                                 usb_find_devices();
                                 usb_open(device);
                             },
                             "usb_open on a device not in the current list"},
                      Misuse{"CloseDuringTransfer",
                             [](struct usb_device *device) {
                                 // A second handle, opened before the transfer starts, so closing
                                 // it is valid in itself and the overlap is the only violation.
                                 usb_dev_handle *other = usb_open(device);
                                 duringTransfer(device, [other] { usb_close(other); });
                             },
                             "usb_close while usb_control_msg runs"},
                      Misuse{"FindBussesDuringTransfer",
                             [](struct usb_device *device) {
                                 duringTransfer(device, [] { usb_find_busses(); });
                             },
                             "usb_find_busses while usb_control_msg runs"},
                      Misuse{"FindDevicesDuringTransfer",
                             [](struct usb_device *device) {
                                 duringTransfer(device, [] { usb_find_devices(); });
                             },
                             "usb_find_devices while usb_control_msg runs"}),
    [](const ::testing::TestParamInfo<Misuse> &info) { return info.param.name; });

} // namespace

// SPDX-License-Identifier: MIT
#include "linkfixture.h"

#include <vector>

namespace {

// Checks where USBOpenDevice stops when matching devices, near matches and unopenable devices sit
// on several buses. A SearchCase describes the buses as lists of Plugs and gives the expected
// stopping place as indices. SearchTest builds fake buses and devices in that order, so the
// indices pick the pointers that the record's Bus and Dev must equal, and the fake's counters show
// how often the library was called. Two further tests search again with the same record while the
// bus changes between the calls.
struct Plug
{
    uint16_t vendor, product;
    bool opens = true;
};

const Plug Debug{DebugVendor, DebugProduct};
// Both ids match but the open fails, so a case can tell finding the device from opening it.
const Plug DebugDead{DebugVendor, DebugProduct, false};
// This plug and the next share one id each with the debug device; a search that compared a single
// id would stop at them.
const Plug VendorOnly{DebugVendor, 0x6667};
const Plug ProductOnly{0x1002, DebugProduct};
const Plug Mouse{0x046d, 0xc077};

struct SearchCase
{
    const char *name;
    std::vector<std::vector<Plug>> buses;
    // Where the search stops, -1 for nowhere, and whether it opened the device there.
    int bus = -1, device = -1;
    // Stays false beside a valid bus and device where the search found its match but could not
    // open it.
    bool opened = false;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const SearchCase &plan, std::ostream *os)
{
    *os << plan.name;
}

class SearchTest : public LinkTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SearchTest, StopsAtTheFirstDeviceWithBothIds)
{
    const SearchCase &plan = GetParam();
    std::vector<usb_bus *> buses;
    // Filled in step with buses, so devices[1][0] is the first device on the second bus.
    std::vector<std::vector<struct usb_device *>> devices;
    for (const std::vector<Plug> &plugs : plan.buses) {
        buses.push_back(FakeUsb::addBus());
        devices.emplace_back();
        for (const Plug &plug : plugs)
            devices.back().push_back(
                FakeUsb::addDevice(buses.back(), plug.vendor, plug.product, plug.opens));
    }
    // Cursors left over from an earlier run must not survive the search, and the stale
    // handle must not reach the library.
    static usb_bus staleBus;
    static struct usb_device staleDevice;
    record.Bus = &staleBus;
    record.Dev = &staleDevice;
    record.Handle = reinterpret_cast<usb_dev_handle *>(&staleDevice);

    EXPECT_EQ(USBOpenDevice(record), plan.opened);

    const bool stopped = plan.bus >= 0;
    EXPECT_EQ(record.Bus, stopped ? buses[plan.bus] : nullptr);
    EXPECT_EQ(record.Dev, stopped ? devices[plan.bus][plan.device] : nullptr);
    EXPECT_EQ(record.Handle != nullptr, plan.opened);
    // One open call even in FailedOpenEndsSearch, where openable matches follow the dead one on
    // the same bus and the next.
    EXPECT_EQ(FakeUsb::calls().open, stopped ? 1 : 0);
    EXPECT_EQ(FakeUsb::calls().close, 0);
    EXPECT_EQ(FakeUsb::openHandles(), plan.opened ? 1 : 0);
}

// In BusOrderFirst the first bus holds just a mouse and three matches follow, so the expected stop
// is bus 1, device 0.
INSTANTIATE_TEST_SUITE_P(
    Buses, SearchTest,
    ::testing::Values(
        SearchCase{"NoBus", {}}, SearchCase{"EmptyBuses", {{}, {}}},
        SearchCase{"OneIdOnly", {{VendorOnly, ProductOnly, Mouse}, {ProductOnly}}},
        SearchCase{"BusOrderFirst", {{Mouse}, {Debug, Debug}, {Debug}}, 1, 0, true},
        SearchCase{"PassesOverOneIdOnly", {{VendorOnly, ProductOnly, Debug}}, 0, 2, true},
        SearchCase{"FailedOpenEndsSearch", {{Mouse, DebugDead, Debug}, {Debug}}, 0, 1},
        SearchCase{"FailedOpenOnLaterBus", {{Mouse}, {DebugDead}, {Debug}}, 1, 0}),
    [](const ::testing::TestParamInfo<SearchCase> &info) { return info.param.name; });

TEST_F(LinkTest, EverySearchRescansTheBuses)
{
    usb_bus *bus = FakeUsb::addBus();
    EXPECT_FALSE(USBOpenDevice(record));

    struct usb_device *device = FakeUsb::addDevice(bus, DebugVendor, DebugProduct);
    EXPECT_TRUE(USBOpenDevice(record));
    EXPECT_EQ(record.Dev, device);

    EXPECT_TRUE(USBCloseDevice(record));
    FakeUsb::removeDevice(device);
    EXPECT_FALSE(USBOpenDevice(record));
    EXPECT_EQ(record.Dev, nullptr);

    // Three searches ran, so each scan counter is 3; the second alone found a device, hence one
    // open.
    const FakeUsb::Counters calls = FakeUsb::calls();
    EXPECT_EQ(calls.findBusses, 3);
    EXPECT_EQ(calls.findDevices, 3);
    EXPECT_EQ(calls.getBusses, 3);
    EXPECT_EQ(calls.open, 1);
}

TEST_F(LinkTest, FailedOpenIsRetriedByTheNextSearchFromTheStart)
{
    usb_bus *bus = FakeUsb::addBus();
    struct usb_device *dead = FakeUsb::addDevice(bus, DebugVendor, DebugProduct, false);
    EXPECT_FALSE(USBOpenDevice(record));
    // The failed search leaves its cursor on the dead device, and the next search has to replace
    // it.
    EXPECT_EQ(record.Dev, dead);

    FakeUsb::removeDevice(dead);
    struct usb_device *good = FakeUsb::addDevice(bus, DebugVendor, DebugProduct);
    EXPECT_TRUE(USBOpenDevice(record));
    EXPECT_EQ(record.Dev, good);
    EXPECT_EQ(record.Bus, bus);
    EXPECT_TRUE(USBCloseDevice(record));
}

} // namespace

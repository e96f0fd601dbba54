// SPDX-License-Identifier: MIT
#include "fakeusb.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

// Opaque in <usb.h>; the library defines it. Kept after close so that a stale handle is
// recognised instead of dangling.
struct usb_dev_handle
{
    struct usb_device *device;
    bool open;
};

struct usb_bus *usb_busses = nullptr;

namespace FakeUsb {
namespace {

// Each record has its own heap allocation, so the pointer that addBus hands out stays valid when
// the vector grows.
struct Bus
{
    std::unique_ptr<usb_bus> record;
    bool listed; // reachable from usb_busses
};

// Two flags because a device's real state and what the library shows differ between searches:
// adding and removing change `plugged`, and usb_find_devices copies it to `listed`.
struct Device
{
    std::unique_ptr<struct usb_device> record;
    bool opens;
    bool plugged; // what the next usb_find_devices will list
    bool listed;  // in its bus's device list now
};

struct Data
{
    std::vector<Bus> buses;
    std::vector<Device> devices;
    std::vector<std::unique_ptr<usb_dev_handle>> handles;
    ControlHandler handler = [](const ControlCall &, char *) { return 0; };
    int closeResult = 0;
    std::function<void()> closeHook;
    Counters counters{};
    std::vector<ControlCall> calls;
    std::vector<std::string> violations;
    // Until the first rescan, additions are listed at once.
    bool searched = false;
};

// Guards `data` and the usb_busses lists. The helpers below take no lock themselves: the caller
// must hold it, and since std::mutex is not recursive, locking again in a helper would deadlock.
std::mutex mutex;
Data data;
// Raised under the mutex, lowered without it: two transfers that end together are not made to
// take turns on the way out.
std::atomic<int> transfersRunning = 0;

// A null tail means an empty list, so the record becomes the head. Both links are overwritten, so
// nothing of an earlier list remains in a record that is appended again.
template <typename Record> void append(Record *&head, Record *&tail, Record *record)
{
    record->prev = tail;
    record->next = nullptr;
    (tail ? tail->next : head) = record;
    tail = record;
}

// Rebuilds the library's lists from the listed buses and devices, in the order they were added.
void relink()
{
    usb_busses = nullptr;
    usb_bus *lastBus = nullptr;
    for (Bus &bus : data.buses) {
        if (bus.listed)
            append(usb_busses, lastBus, bus.record.get());
        // Cleared even for an unlisted bus: its devices are linked to it, but cannot be reached
        // from usb_busses until the bus is listed too.
        bus.record->devices = nullptr;
        struct usb_device *lastDevice = nullptr;
        for (Device &device : data.devices)
            if (device.listed && device.record->bus == bus.record.get())
                append(bus.record->devices, lastDevice, device.record.get());
    }
}

// Walks the public lists instead of reading the flags, so a device on an unlisted bus does not
// count. The pointer is only compared, not dereferenced.
bool listed(const struct usb_device *device)
{
    for (usb_bus *bus = usb_busses; bus; bus = bus->next)
        for (struct usb_device *listed = bus->devices; listed; listed = listed->next)
            if (listed == device)
                return true;
    return false;
}

// Only records the overlap; the caller then carries on with its work. The count is raised under
// the mutex the caller holds, so no transfer can start between this check and the end of the
// locked section.
void expectNoTransfer(const char *call)
{
    if (transfersRunning > 0)
        data.violations.push_back(std::string(call) + " while usb_control_msg runs");
}

// The handle if it is open; otherwise records the misuse and gives nullptr.
usb_dev_handle *openHandle(usb_dev_handle *handle, const char *call)
{
    // Looks the address up before touching the handle, so an unknown pointer is not dereferenced.
    // Null matches no owned handle and is reported as unknown.
    const auto known = std::find_if(data.handles.begin(), data.handles.end(),
                                    [handle](const auto &owned) { return owned.get() == handle; });
    if (known == data.handles.end())
        data.violations.push_back(std::string(call) + " on an unknown handle");
    else if (!handle->open)
        data.violations.push_back(std::string(call) + " on a closed handle");
    else
        return handle;
    return nullptr;
}

} // namespace

void reset()
{
    std::lock_guard lock(mutex);
    // Frees every record and handle, so pointers from before a reset must not be used after it.
    // The list head and the transfer count live outside `data` and are cleared separately.
    data = Data{};
    usb_busses = nullptr;
    transfersRunning = 0;
}

usb_bus *addBus()
{
    std::lock_guard lock(mutex);
    auto record = std::make_unique<usb_bus>();
    // Numbered from 1 in the order of adding: the first bus gets location 1 and the directory name
    // "fake001".
    record->location = static_cast<uint32_t>(data.buses.size() + 1);
    // Never a bus of the machine the tests run on, whose nodes the link would look at.
    std::snprintf(record->dirname, sizeof record->dirname, "fake%03u", record->location);
    data.buses.push_back({std::move(record), !data.searched});
    if (!data.searched)
        relink();
    return data.buses.back().record.get();
}

struct usb_device *addDevice(usb_bus *bus, uint16_t vendor, uint16_t product, bool opens)
{
    std::lock_guard lock(mutex);
    auto record = std::make_unique<struct usb_device>();
    record->bus = bus;
    record->descriptor.bLength = USB_DT_DEVICE_SIZE;
    record->descriptor.bDescriptorType = USB_DT_DEVICE;
    record->descriptor.idVendor = vendor;
    record->descriptor.idProduct = product;
    // Counts devices over all buses, and removed ones keep their entry, so a number is not given
    // out again on removal: after two devices the next is 3, with filename "003".
    record->devnum = static_cast<uint8_t>(data.devices.size() + 1);
    std::snprintf(record->filename, sizeof record->filename, "%03u", record->devnum);
    data.devices.push_back({std::move(record), opens, true, !data.searched});
    if (!data.searched)
        relink();
    return data.devices.back().record.get();
}

void removeDevice(struct usb_device *device)
{
    std::lock_guard lock(mutex);
    for (Device &entry : data.devices)
        if (entry.record.get() == device)
            entry.plugged = false;
}

void setControlHandler(ControlHandler handler)
{
    std::lock_guard lock(mutex);
    data.handler = std::move(handler);
}

void setCloseResult(int result)
{
    std::lock_guard lock(mutex);
    data.closeResult = result;
}

void setCloseHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex);
    data.closeHook = std::move(hook);
}

Counters calls()
{
    std::lock_guard lock(mutex);
    return data.counters;
}

std::vector<ControlCall> controlCalls()
{
    std::lock_guard lock(mutex);
    return data.calls;
}

int openHandles()
{
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(data.handles.begin(), data.handles.end(),
                                          [](const auto &handle) { return handle->open; }));
}

std::vector<std::string> violations()
{
    std::lock_guard lock(mutex);
    return data.violations;
}

} // namespace FakeUsb

using namespace FakeUsb;

void usb_init()
{
    std::lock_guard lock(mutex);
    ++data.counters.init;
}

int usb_find_busses()
{
    std::lock_guard lock(mutex);
    ++data.counters.findBusses;
    expectNoTransfer("usb_find_busses");
    // Either search ends the phase in which additions show at once, for buses and devices alike.
    data.searched = true;
    int changes = 0;
    for (Bus &bus : data.buses)
        if (!bus.listed) {
            bus.listed = true;
            ++changes;
        }
    relink();
    return changes;
}

int usb_find_devices()
{
    std::lock_guard lock(mutex);
    ++data.counters.findDevices;
    expectNoTransfer("usb_find_devices");
    data.searched = true;
    // Arrivals and departures both count: one device added and another removed give 2. One added
    // and removed again between two searches gives 0, as both its flags are false.
    int changes = 0;
    for (Device &device : data.devices)
        if (device.listed != device.plugged) {
            device.listed = device.plugged;
            ++changes;
        }
    relink();
    return changes;
}

struct usb_bus *usb_get_busses()
{
    std::lock_guard lock(mutex);
    ++data.counters.getBusses;
    return usb_busses;
}

usb_dev_handle *usb_open(struct usb_device *dev)
{
    std::lock_guard lock(mutex);
    ++data.counters.open;
    if (!listed(dev)) {
        data.violations.push_back("usb_open on a device not in the current list");
        return nullptr;
    }
    // Always finds an entry, since the lists hold only records owned by data.devices; that is why
    // `entry` is dereferenced without a check.
    const auto entry =
        std::find_if(data.devices.begin(), data.devices.end(),
                     [dev](const Device &device) { return device.record.get() == dev; });
    // A refused open is a result the test asked for, so it gives null without a violation.
    if (!entry->opens)
        return nullptr;
    data.handles.push_back(std::make_unique<usb_dev_handle>(usb_dev_handle{dev, true}));
    return data.handles.back().get();
}

int usb_close(usb_dev_handle *dev)
{
    std::function<void()> hook;
    // Stays the result when the handle is unknown or already closed; the configured close result
    // applies only to an open handle.
    int result = -EBADF;
    {
        std::lock_guard lock(mutex);
        ++data.counters.close;
        expectNoTransfer("usb_close");
        // Copied under the lock and run after it is released, so the hook may call the double
        // itself without deadlocking. It runs after a misused close as well.
        hook = data.closeHook;
        if (usb_dev_handle *handle = openHandle(dev, "usb_close")) {
            handle->open = false;
            result = data.closeResult;
        }
    }
    if (hook)
        hook();
    return result;
}

int usb_control_msg(usb_dev_handle *dev, int requesttype, int request, int value, int index,
                    char *bytes, int size, int timeout)
{
    // The start time is taken before the lock, so waiting for the mutex does not shift it. The
    // device stays null until the handle is known to be good.
    ControlCall call{dev,   nullptr, requesttype, request, value,
                     index, size,    timeout,     {},      std::chrono::steady_clock::now()};
    ControlHandler handler;
    {
        std::lock_guard lock(mutex);
        ++data.counters.controlMsg;
        usb_dev_handle *handle = openHandle(dev, "usb_control_msg");
        // A bad handle is counted in controlMsg and leaves a violation, but adds no ControlCall
        // and does not reach the handler.
        if (!handle)
            return -ENODEV;
        call.device = handle->device;
        // Copied now because the caller may reuse its buffer after the call. IN requests, a null
        // buffer or size 0 leave dataOut empty.
        if (!(requesttype & USB_ENDPOINT_IN) && bytes && size > 0)
            call.dataOut.assign(bytes, bytes + size);
        data.calls.push_back(call);
        // A copy, so setControlHandler during a transfer affects only later transfers and does not
        // destroy the function that is running.
        handler = data.handler;
        // Raised before the lock is released; otherwise a close or search could slip in between
        // and miss this transfer.
        ++transfersRunning;
    }
    // Outside the lock: the handler may block like a slow device, and the other thread's
    // calls must go on meanwhile.
    const int result = handler(call, bytes);
    --transfersRunning;
    return result;
}

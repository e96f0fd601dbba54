// SPDX-License-Identifier: MIT
// The usbdevfs side of the emulated machine, on umockdev 0.17.16 and Debian's libusb 0.1.12.
//
// Facts this code relies on, found by trying:
// - umockdev: the hex data of an "N: node=HEX" record line must be upper case, or the record
//   is rejected as malformed. A handler attached to a node gets handle-read for read() (the
//   argument is the caller's buffer, already loaded) and handle-ioctl; it also gets
//   client-connected for every open(), but nothing on close(). Client objects are reused at
//   the same address, so per-open state is reset on client-connected. Nodes without a
//   handler go to the testbed's "_default" handler. remove_device() removes the node too,
//   and the device's link in /sys/bus/usb/devices, not those of its children.
// - umockdev's preload sends a /dev path to the testbed only if it exists there; otherwise
//   the real /dev is used. So a refused node must keep existing: it is swapped for a socket,
//   whose open() fails with ENXIO even for root (file modes do not stop root). The preload
//   connects even a failed open() of a node in the testbed to the node's handler (or to
//   "_default"; for a node that is gone, only to "_default", which is therefore removed) and
//   never closes that connection: each refused open() costs the caller one descriptor and
//   this process one. libusb's usb_open() tries twice (read-write, then read-only).
// - libusb 0.1 opens every node of a bus twice per rescan: for CONNECTINFO and the descriptor
//   reads, then for USBDEVFS_IOCTL (the hub port query, asked of every device). A node that
//   does not open during the rescan is left out of the device list. Its usb_open() is the
//   next open after that ioctl, which is where a refusing device swaps its node out; once
//   both of usb_open()'s attempts have been refused, the node is swapped back, so that the
//   next rescan lists it whichever node it opens first (libusb follows readdir order, which
//   differs between filesystems: a tmpfs lists the newest entry, the swapped node, first).
//   A rescan's first CONNECTINFO swaps it back too, for a client that never calls usb_open().
// - umockdev: detaching a node's handler while a client still holds the node open ends that
//   client's connection, and the client's next call on it aborts the process ("Error
//   communicating with ioctl socket", errno 104) whenever the connection is torn down before
//   our ENODEV answer is sent: a race that, with the testbed on a tmpfs, was lost in about a
//   third of the runs. So an unplugged node keeps its handler, answering ENODEV, for as long
//   as some process holds it open; it is detached at a later plug or unplug after that.
// - libusb-1.0 (under libusb-compat) lists devices from sysfs and the udev events that
//   umockdev emulates, never opening a node to scan, and hears of an unplug only by a "remove"
//   event. Its transfers are URBs: SUBMITURB, then REAPURBNDELAY until one is done, DISCARDURB
//   once its own time-out has run out. The URB resolved at submission is handed back at the
//   reap (umockdev_ioctl_data_set_ptr), which is when status, length and data reach the
//   caller, as from the kernel. poll() on an emulated node is always ready, so an empty reap
//   is held a moment or libusb-1.0 spins on it.
// - Debian's libusb 0.1 usb_open() does not return NULL when open() of the node fails: it
//   returns a handle holding fd -errno, whose transfers fail with EBADF (-9), and
//   usb_close() of it returns 0.
#include "umockdevtransport.h"

#include "nodeholders.h"

#include <umockdev.h>

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

extern char **environ;

namespace devsim {
namespace {

constexpr const char *HubPath = "/sys/devices/pci0000:00/0000:00:1d.0/usb1";
constexpr const char *PreloadLibrary = "libumockdev-preload.so.0";
// usb_open() tries read-write, then read-only.
constexpr int UsbOpenAttempts = 2;
// How long an empty reap waits before EAGAIN: libusb-1.0 polls again at once.
constexpr gulong EmptyReapPauseMicroseconds = 3000;
// A URB's buffer begins with the setup packet.
constexpr std::size_t SetupPacketLength = sizeof(usb_ctrlrequest);
// What usbfs offers that a control transfer may meet: URBs reaped after an unplug.
constexpr std::uint32_t UsbfsCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

std::string format(const char *pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

unsigned word(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8;
}

void check(gboolean ok, GError *error, const char *what)
{
    if (ok)
        return;
    std::string message = std::string(what) + ": " + (error ? error->message : "failed");
    g_clear_error(&error);
    throw std::runtime_error(message);
}

// Resolves the memory that an ioctl argument points to; a new reference, or null.
UMockdevIoctlData *resolve(UMockdevIoctlData *data, std::size_t offset, std::size_t length)
{
    GError *error = nullptr;
    UMockdevIoctlData *resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    g_clear_error(&error);
    return resolved;
}

// A refusing device leaks descriptors in umockdev's preload (see the top of this file); give
// long runs room for them.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string keptName(const std::string &path)
{
    const std::filesystem::path p(path);
    return (p.parent_path() / (".kept-" + p.filename().string())).string();
}

struct TimerTag
{
    UmockdevTransport *machine;
    std::uint64_t pendingId;
};

} // namespace

struct UmockdevTransport::Node
{
    UmockdevTransport *machine = nullptr;
    std::shared_ptr<Device> device; // none for the root hub
    Descriptors descriptors;
    int number = 0;
    std::string sysPath;
    UMockdevIoctlBase *handler = nullptr;
    bool gone = false;    // unplugged: every call gets ENODEV
    bool swapped = false; // refusing: the node is a socket for now
    bool attached = true; // its handler answers the clients that hold it open
    int refusedOpens = 0;
    struct Opening
    {
        std::uint64_t handle = 0;
        std::size_t offset = 0; // read() position in the descriptors
    };
    std::map<UMockdevIoctlClient *, Opening> openings;
};

struct UmockdevTransport::Urb
{
    const Node *node;
    UMockdevIoctlClient *client;
    UMockdevIoctlData *urb;    // the caller's struct usbdevfs_urb
    UMockdevIoctlData *buffer; // its buffer: the setup packet, then the data stage
    std::size_t entry;
    bool done = false;
    int status = 0; // once done
    long actualLength = 0;
    std::vector<std::uint8_t> in; // IN: what the data stage gets at the reap

    void release()
    {
        g_object_unref(buffer);
        g_object_unref(urb);
    }
};

struct UmockdevTransport::Pending
{
    std::uint64_t id;
    Node *node;
    UMockdevIoctlClient *client;
    std::size_t entry;
    GSource *timer; // none for a transfer without time-out
};

UmockdevTransport::UmockdevTransport(Record &record)
    : m_record(record), m_testbed(umockdev_testbed_new())
{
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    m_rootDir = root;
    g_free(root);
    // Every node has its own handler. Without the catch-all one, an open() of a node that has
    // just been unplugged is not connected anywhere, where the preload would leak a connection.
    ::unlink(hostPath("/ioctl/_default").c_str());
    raiseDescriptorLimit();
    addNode(nullptr, 0);
}

UmockdevTransport::~UmockdevTransport()
{
    std::vector<Pending> left;
    {
        std::lock_guard guard(m_lock);
        left.swap(m_pending);
        for (auto &node : m_nodes)
            node->gone = true;
    }
    finishPending(std::move(left), ENODEV);
    for (Urb &urb : m_urbs)
        urb.release();
    m_urbs.clear();
    for (auto &node : m_nodes)
        g_signal_handlers_disconnect_by_data(node->handler, node.get());
    g_object_unref(m_testbed);
    for (auto &node : m_nodes)
        g_object_unref(node->handler);
}

std::string UmockdevTransport::rootDir() const
{
    return m_rootDir;
}

std::vector<std::string> UmockdevTransport::childEnvironment() const
{
    std::vector<std::string> environment;
    std::string preload = PreloadLibrary;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view variable = *entry;
        if (variable.starts_with("UMOCKDEV_DIR="))
            continue;
        if (variable.starts_with("LD_PRELOAD=")) {
            const std::string_view old = variable.substr(11);
            if (old.find(PreloadLibrary) == std::string_view::npos && !old.empty())
                preload.append(":").append(old);
            else if (!old.empty())
                preload = old;
            continue;
        }
        environment.emplace_back(variable);
    }
    environment.push_back("LD_PRELOAD=" + preload);
    environment.push_back("UMOCKDEV_DIR=" + m_rootDir);
    return environment;
}

Address UmockdevTransport::attach(const std::shared_ptr<Device> &device, int port)
{
    return {1, addNode(device, port).number};
}

UmockdevTransport::Node &UmockdevTransport::addNode(std::shared_ptr<Device> device, int port)
{
    detachUnheld();
    auto node = std::make_unique<Node>();
    node->machine = this;
    node->descriptors = device ? device->descriptors() : rootHubDescriptors();
    node->device = std::move(device);
    node->sysPath = HubPath + (port ? format("/1-%d", port) : std::string());
    {
        std::lock_guard guard(m_lock);
        node->number = m_nextNumber++;
    }
    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "client-connected", G_CALLBACK(onOpen), node.get());
    g_signal_connect(node->handler, "handle-read", G_CALLBACK(onRead), node.get());
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(onIoctl), node.get());

    // The handler must be in place before the node appears.
    GError *error = nullptr;
    const std::string path = nodePath(1, node->number);
    check(umockdev_testbed_attach_ioctl(m_testbed, path.c_str(), node->handler, &error), error,
          "attaching the usbdevfs handler");
    check(umockdev_testbed_add_from_string(m_testbed, sysfsRecord(*node).c_str(), &error), error,
          "adding the device");
    std::lock_guard guard(m_lock);
    m_nodes.push_back(std::move(node));
    return *m_nodes.back();
}

std::string UmockdevTransport::sysfsRecord(const Node &node) const
{
    const auto &d = node.descriptors.device;
    const int minor = node.number - 1;
    const bool hub = d[4] == 9;
    std::string record = "P: " + node.sysPath.substr(4) + "\n";
    record += format("N: bus/usb/001/%03d=", node.number) +
              hexBytes(node.descriptors.nodeBytes(), true) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\nE: MAJOR=189\n";
    record += format("E: DEVNAME=%s\n", nodePath(1, node.number).c_str());
    record += format("E: DEVNUM=%03d\nE: MINOR=%d\n", node.number, minor);
    record += format("E: PRODUCT=%x/%x/%x\n", word(d, 8), word(d, 10), word(d, 12));
    record += format("E: TYPE=%d/%d/%d\n", d[4], d[5], d[6]);
    // The values end in a newline, as the kernel's do: "\\n" in the record.
    record += format("A: dev=189:%d\\n\nA: busnum=1\\n\nA: devnum=%d\\n\n", minor, node.number);
    record += format("A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", word(d, 8), word(d, 10));
    record += format("A: bcdDevice=%04x\\n\nA: bDeviceClass=%02x\\n\n", word(d, 12), d[4]);
    record += format("A: bMaxPacketSize0=%d\\n\nA: bNumConfigurations=%d\\n\n", d[7], d[17]);
    record += format("A: speed=%s\\n\nA: version= 2.00\\n\n", hub ? "480" : "12");
    const auto &strings = node.descriptors.strings;
    record += "A: manufacturer=" + strings[0] + "\nA: product=" + strings[1] +
              "\nA: serial=" + strings[2] + "\n";
    record += "H: descriptors=" + hexBytes(node.descriptors.nodeBytes(), true) + "\n";
    if (hub)
        return record;
    // Configured, as the kernel leaves a device with one configuration, with its interface 0:
    // where sysfs shows who holds it.
    record += "A: bConfigurationValue=1\\n\n\n";
    record += "P: " + interfacePath(node).substr(4) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n";
    return record;
}

std::string UmockdevTransport::interfacePath(const Node &node) const
{
    return node.sysPath + node.sysPath.substr(node.sysPath.rfind('/')) + ":1.0";
}

void UmockdevTransport::claimInterface(const Device &device, bool claimed)
{
    Node *node = nodeOf(device);
    if (!node)
        throw std::logic_error("claimInterface: the device is not plugged in");
    // The kernel's link: the interface's driver is usbfs while a program holds it.
    const std::filesystem::path driver = m_rootDir + interfacePath(*node) + "/driver";
    std::error_code error;
    std::filesystem::remove(driver, error);
    if (claimed) {
        std::filesystem::create_directories(m_rootDir + "/sys/bus/usb/drivers/usbfs");
        std::filesystem::create_directory_symlink("../../../../../../bus/usb/drivers/usbfs",
                                                  driver);
    }
}

UmockdevTransport::Node *UmockdevTransport::nodeOf(const Device &device) const
{
    std::lock_guard guard(m_lock);
    for (auto &node : m_nodes)
        if (node->device.get() == &device && !node->gone)
            return node.get();
    return nullptr;
}

void UmockdevTransport::detach(const Device &device)
{
    Node *node = nodeOf(device);
    if (!node)
        return detachUnheld();
    std::vector<Pending> left;
    {
        std::lock_guard guard(m_lock);
        node->gone = true;
        auto mine = std::stable_partition(m_pending.begin(), m_pending.end(),
                                          [node](const Pending &p) { return p.node != node; });
        left.assign(mine, m_pending.end());
        m_pending.erase(mine, m_pending.end());
    }
    restoreSwapped();
    endUrbs(node, ESHUTDOWN);
    // As the kernel announces it, for whoever listens (libusb-1.0); while sysfs still has it.
    umockdev_testbed_uevent(m_testbed, node->sysPath.c_str(), "remove");
    // The interface first: umockdev removes a device's own link in /sys/bus alone, and the
    // interface's would stand in the way of the next plug at this port.
    if (node->device)
        umockdev_testbed_remove_device(m_testbed, interfacePath(*node).c_str());
    umockdev_testbed_remove_device(m_testbed, node->sysPath.c_str());
    finishPending(std::move(left), ENODEV);
    detachUnheld();
}

void UmockdevTransport::detachUnheld()
{
    std::vector<Node *> unplugged;
    {
        std::lock_guard guard(m_lock);
        for (auto &node : m_nodes)
            if (node->gone && node->attached)
                unplugged.push_back(node.get());
    }
    for (Node *node : unplugged) {
        const std::string path = nodePath(1, node->number);
        if (!holdersOf(path, hostPath(path)).empty())
            continue;
        umockdev_testbed_detach_ioctl(m_testbed, path.c_str(), nullptr);
        std::lock_guard guard(m_lock);
        node->attached = false;
    }
}

std::string UmockdevTransport::linkTarget(const std::string &node) const
{
    return hostPath(node);
}

bool UmockdevTransport::isGone(const Node &node) const
{
    std::lock_guard guard(m_lock);
    return node.gone;
}

std::string UmockdevTransport::hostPath(const std::string &path) const
{
    return m_rootDir + path;
}

std::size_t UmockdevTransport::record(const Node &node, UMockdevIoctlClient *client, Call call,
                                      unsigned long ioctl)
{
    std::lock_guard guard(m_lock);
    Request request;
    request.time = Clock::now();
    request.device = node.number;
    auto opening = node.openings.find(client);
    request.handle = opening == node.openings.end() ? 0 : opening->second.handle;
    request.call = call;
    request.ioctl = ioctl;
    return m_record.add(std::move(request));
}

void UmockdevTransport::finish(UMockdevIoctlClient *client, std::size_t entry, long result,
                               int error, std::vector<std::uint8_t> data)
{
    m_record.finish(entry, result, error, std::move(data));
    umockdev_ioctl_client_complete(client, result, error);
}

void UmockdevTransport::finishPending(std::vector<Pending> pending, int error)
{
    for (Pending &p : pending) {
        if (p.timer) {
            g_source_destroy(p.timer);
            g_source_unref(p.timer);
        }
        finish(p.client, p.entry, -1, error);
        g_object_unref(p.client);
    }
}

void UmockdevTransport::opened(Node &node, UMockdevIoctlClient *client)
{
    // Not recorded: umockdev reports an open() that failed on a refused node as well.
    // A reused client: what the last opening left in flight went with its close.
    forgetUrbs(client);
    bool refusedTwice;
    {
        std::lock_guard guard(m_lock);
        node.openings[client] = {m_nextHandle++, 0};
        if (node.swapped)
            ++node.refusedOpens;
        refusedTwice = node.swapped && node.refusedOpens % UsbOpenAttempts == 0;
    }
    if (refusedTwice)
        restoreSwapped();
}

int UmockdevTransport::refusedOpens(const Device &device) const
{
    std::lock_guard guard(m_lock);
    int count = 0;
    for (const auto &node : m_nodes)
        if (node->device.get() == &device)
            count += node->refusedOpens;
    return count;
}

void UmockdevTransport::read(Node &node, UMockdevIoctlClient *client)
{
    const std::size_t entry = record(node, client, Call::Read, 0);
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(client);
    const auto wanted = static_cast<std::size_t>(buffer->data_len);
    const std::vector<std::uint8_t> bytes = node.descriptors.nodeBytes();
    std::size_t offset;
    const bool gone = isGone(node);
    {
        std::lock_guard guard(m_lock);
        m_record.update(entry, [wanted](Request &r) { r.readLength = wanted; });
        auto &opening = node.openings[client];
        offset = std::min(opening.offset, bytes.size());
        if (!gone)
            opening.offset = offset + std::min(wanted, bytes.size() - offset);
    }
    if (gone)
        return finish(client, entry, -1, ENODEV);
    const std::size_t n = std::min(wanted, bytes.size() - offset);
    std::memcpy(buffer->data, bytes.data() + offset, n);
    finish(client, entry, static_cast<long>(n), 0,
           std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(offset),
                                     bytes.begin() + static_cast<long>(offset + n)));
}

void UmockdevTransport::ioctl(Node &node, UMockdevIoctlClient *client)
{
    const unsigned long code = umockdev_ioctl_client_get_request(client);
    // A URB's submission is on record as its transfer. Its reaps and discards are not, as a
    // caller of USBDEVFS_CONTROL makes neither, nor the question for usbfs's capabilities
    // that libusb-1.0 asks at each open: usbfs answers them without the device.
    switch (code) {
    case USBDEVFS_GET_CAPABILITIES:
        return usbfsCapabilities(client);
    case USBDEVFS_SUBMITURB:
        return submitUrb(node, client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        return reapUrb(node, client);
    case USBDEVFS_DISCARDURB:
        return discardUrb(client);
    default:
        break;
    }
    const Call call = code == USBDEVFS_CONTROL       ? Call::Control
                      : code == USBDEVFS_CONNECTINFO ? Call::ConnectInfo
                      : code == USBDEVFS_IOCTL       ? Call::HubIoctl
                                                     : Call::OtherIoctl;
    const std::size_t entry = record(node, client, call, code);
    if (call == Call::Control)
        return control(node, client, entry);
    if (isGone(node))
        return finish(client, entry, -1, ENODEV);

    switch (call) {
    case Call::ConnectInfo: {
        // A rescan has begun: a refused node must be there for it to list the device.
        restoreSwapped();
        UMockdevIoctlData *data =
            resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_connectinfo));
        if (!data)
            return finish(client, entry, -1, EFAULT);
        auto *info = reinterpret_cast<usbdevfs_connectinfo *>(data->data);
        info->devnum = static_cast<unsigned>(node.number);
        info->slow = 0;
        g_object_unref(data);
        return finish(client, entry, 0, 0);
    }
    case Call::HubIoctl:
        if (node.device && node.device->refusesOpen())
            swapOut(node);
        // No hub driver answers: as the kernel does for a device without one.
        return finish(client, entry, -1, ENOTTY);
    default:
        return finish(client, entry, -1, ENOTTY);
    }
}

void UmockdevTransport::usbfsCapabilities(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *answer =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof UsbfsCapabilities);
    if (!answer)
        return umockdev_ioctl_client_complete(client, -1, EFAULT);
    std::memcpy(answer->data, &UsbfsCapabilities, sizeof UsbfsCapabilities);
    g_object_unref(answer);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void UmockdevTransport::control(Node &node, UMockdevIoctlClient *client, std::size_t entry)
{
    UMockdevIoctlData *transfer =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_ctrltransfer));
    if (!transfer)
        return finish(client, entry, -1, EFAULT);
    const auto *t = reinterpret_cast<const usbdevfs_ctrltransfer *>(transfer->data);
    const Setup setup{t->bRequestType, t->bRequest, t->wValue, t->wIndex, t->wLength};
    const std::uint32_t timeout = t->timeout;
    const bool in = setup.requestType & USB_DIR_IN;
    UMockdevIoctlData *stage =
        setup.length ? resolve(transfer, offsetof(usbdevfs_ctrltransfer, data), setup.length)
                     : nullptr;
    std::vector<std::uint8_t> out;
    if (stage && !in)
        out.assign(stage->data, stage->data + stage->data_len);
    const bool gone = isGone(node);
    Reply reply = answer(node, entry, setup, out, timeout, gone);
    // A failed transfer's bytes never reach the caller, as usbfs copies out none.
    const int status = reply.answer == Answer::Normal ? reply.fault.status : 0;
    if (reply.answer == Answer::Normal && status == 0 && in && stage && !reply.data.empty())
        std::memcpy(stage->data, reply.data.data(), reply.data.size());
    if (stage)
        g_object_unref(stage);
    g_object_unref(transfer);

    if (gone)
        return finish(client, entry, -1, ENODEV);
    switch (reply.answer) {
    case Answer::Normal:
        if (status != 0)
            return finish(client, entry, -1, -status, in ? std::move(reply.data) : out);
        return finish(client, entry, reply.count, 0, in ? std::move(reply.data) : out);
    case Answer::Stall:
        return finish(client, entry, -1, EPIPE);
    case Answer::Silent: {
        // Answered later, from a timer on this handler thread's own context, which must not
        // be blocked meanwhile.
        std::unique_lock guard(m_lock);
        // An unplug since the check above found no pending transfer to end: this one ends now.
        if (node.gone) {
            guard.unlock();
            return finish(client, entry, -1, ENODEV);
        }
        const std::uint64_t id = m_nextPending++;
        GSource *timer = nullptr;
        if (timeout > 0) {
            timer = g_timeout_source_new(timeout);
            g_source_set_callback(timer, onTimer, new TimerTag{this, id},
                                  [](gpointer tag) { delete static_cast<TimerTag *>(tag); });
            GMainContext *context = g_main_context_ref_thread_default();
            g_source_attach(timer, context);
            g_main_context_unref(context);
        }
        m_pending.push_back(
            {id, &node, static_cast<UMockdevIoctlClient *>(g_object_ref(client)), entry, timer});
        return;
    }
    }
}

Reply UmockdevTransport::answer(Node &node, std::size_t entry, const Setup &setup,
                                const std::vector<std::uint8_t> &out, std::uint32_t timeout,
                                bool gone)
{
    m_record.update(entry, [&](Request &r) {
        r.setup = setup;
        r.timeout = timeout;
        r.data = out;
    });
    if (gone)
        return {};
    return node.device ? node.device->control(setup, out) : standardReply(node.descriptors, setup);
}

void UmockdevTransport::submitUrb(Node &node, UMockdevIoctlClient *client)
{
    const std::size_t entry = record(node, client, Call::Control, USBDEVFS_SUBMITURB);
    UMockdevIoctlData *urb =
        resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
    if (!urb)
        return finish(client, entry, -1, EFAULT);
    const auto *u = reinterpret_cast<const usbdevfs_urb *>(urb->data);
    // The device link makes control transfers alone, and so does this device.
    UMockdevIoctlData *buffer =
        u->type == USBDEVFS_URB_TYPE_CONTROL && u->buffer_length >= int(SetupPacketLength)
            ? resolve(urb, offsetof(usbdevfs_urb, buffer), std::size_t(u->buffer_length))
            : nullptr;
    if (!buffer) {
        g_object_unref(urb);
        return finish(client, entry, -1, EINVAL);
    }
    const auto *packet = reinterpret_cast<const usb_ctrlrequest *>(buffer->data);
    const Setup setup{packet->bRequestType, packet->bRequest, packet->wValue, packet->wIndex,
                      packet->wLength};
    const bool in = setup.requestType & USB_DIR_IN;
    const std::size_t room = std::size_t(buffer->data_len) - SetupPacketLength;
    std::vector<std::uint8_t> out;
    if (!in)
        out.assign(buffer->data + SetupPacketLength,
                   buffer->data + SetupPacketLength + std::min<std::size_t>(setup.length, room));
    const bool gone = isGone(node);
    Reply reply = answer(node, entry, setup, out, 0, gone);
    if (gone) {
        g_object_unref(buffer);
        g_object_unref(urb);
        return finish(client, entry, -1, ENODEV);
    }

    Urb flying{&node, client, urb, buffer, entry, false, 0, 0, {}};
    if (reply.answer != Answer::Silent) {
        flying.done = true;
        flying.status = reply.answer == Answer::Stall ? -EPIPE : reply.fault.status;
        if (flying.status == 0) {
            flying.actualLength = reply.count;
            if (in)
                flying.in.assign(reply.data.begin(),
                                 reply.data.begin() + long(std::min(reply.data.size(), room)));
        }
        m_record.finish(entry, flying.status ? -1 : flying.actualLength, -flying.status,
                        in ? std::move(reply.data) : out);
    }
    {
        std::lock_guard guard(m_lock);
        m_urbs.push_back(std::move(flying));
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void UmockdevTransport::reapUrb(Node &node, UMockdevIoctlClient *client)
{
    const auto take = [&]() -> std::optional<Urb> {
        std::lock_guard guard(m_lock);
        auto it = std::find_if(m_urbs.begin(), m_urbs.end(),
                               [client](const Urb &u) { return u.client == client && u.done; });
        if (it == m_urbs.end())
            return std::nullopt;
        Urb urb = std::move(*it);
        m_urbs.erase(it);
        return urb;
    };
    std::optional<Urb> done = take();
    if (!done && !isGone(node)) {
        // Blocks only this node's handler, whose callers wait for their transfer anyway.
        g_usleep(EmptyReapPauseMicroseconds);
        done = take();
    }
    if (!done)
        return umockdev_ioctl_client_complete(client, -1, isGone(node) ? ENODEV : EAGAIN);
    // The argument points to where the kernel writes the URB's address.
    UMockdevIoctlData *where = resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void *));
    if (!where) {
        done->release();
        return umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    auto *u = reinterpret_cast<usbdevfs_urb *>(done->urb->data);
    u->status = done->status;
    u->actual_length = int(done->actualLength);
    std::copy(done->in.begin(), done->in.end(), done->buffer->data + SetupPacketLength);
    umockdev_ioctl_data_set_ptr(where, 0, done->urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(where);
    done->release();
}

void UmockdevTransport::discardUrb(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    gulong address = 0;
    std::memcpy(&address, arg->data, std::min(sizeof address, std::size_t(arg->data_len)));
    std::optional<std::size_t> entry;
    {
        std::lock_guard guard(m_lock);
        for (Urb &urb : m_urbs) {
            if (urb.client == client && !urb.done && urb.urb->client_addr == address) {
                // As usbfs unlinks it.
                urb.done = true;
                urb.status = -ECONNRESET;
                entry = urb.entry;
            }
        }
    }
    if (!entry)
        return umockdev_ioctl_client_complete(client, -1, EINVAL);
    m_record.finish(*entry, -1, ECONNRESET);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void UmockdevTransport::endUrbs(const Node *node, int error)
{
    std::vector<std::size_t> ended;
    {
        std::lock_guard guard(m_lock);
        for (Urb &urb : m_urbs) {
            if (urb.node == node && !urb.done) {
                urb.done = true;
                urb.status = -error;
                ended.push_back(urb.entry);
            }
        }
    }
    for (std::size_t entry : ended)
        m_record.finish(entry, -1, error);
}

void UmockdevTransport::forgetUrbs(UMockdevIoctlClient *client)
{
    std::lock_guard guard(m_lock);
    auto mine = std::stable_partition(m_urbs.begin(), m_urbs.end(),
                                      [client](const Urb &u) { return u.client != client; });
    for (auto it = mine; it != m_urbs.end(); ++it)
        it->release();
    m_urbs.erase(mine, m_urbs.end());
}

void UmockdevTransport::expire(std::uint64_t pendingId)
{
    std::vector<Pending> due;
    {
        std::lock_guard guard(m_lock);
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [pendingId](const Pending &p) { return p.id == pendingId; });
        if (it == m_pending.end())
            return;
        due.push_back(*it);
        m_pending.erase(it);
    }
    finishPending(std::move(due), ETIMEDOUT);
}

void UmockdevTransport::swapOut(Node &node)
{
    std::lock_guard guard(m_lock);
    if (node.swapped)
        return;
    const std::string path = hostPath(nodePath(1, node.number));
    const std::string standIn = keptName(path) + ".socket";
    // Each step leaves a node at the path, so no open() falls through to the real /dev.
    if (::link(path.c_str(), keptName(path).c_str()) != 0)
        return;
    if (::mknod(standIn.c_str(), S_IFSOCK | 0644, 0) != 0 ||
        ::rename(standIn.c_str(), path.c_str()) != 0) {
        ::unlink(standIn.c_str());
        ::unlink(keptName(path).c_str());
        return;
    }
    node.swapped = true;
}

void UmockdevTransport::restoreSwapped()
{
    std::lock_guard guard(m_lock);
    for (auto &node : m_nodes) {
        if (!node->swapped)
            continue;
        const std::string path = hostPath(nodePath(1, node->number));
        ::rename(keptName(path).c_str(), path.c_str());
        node->swapped = false;
    }
}

void UmockdevTransport::onOpen(void *, UMockdevIoctlClient *client, void *node)
{
    auto *n = static_cast<Node *>(node);
    n->machine->opened(*n, client);
}

int UmockdevTransport::onRead(void *, UMockdevIoctlClient *client, void *node)
{
    auto *n = static_cast<Node *>(node);
    n->machine->read(*n, client);
    return TRUE;
}

int UmockdevTransport::onIoctl(void *, UMockdevIoctlClient *client, void *node)
{
    auto *n = static_cast<Node *>(node);
    n->machine->ioctl(*n, client);
    return TRUE;
}

int UmockdevTransport::onTimer(void *tag)
{
    auto *t = static_cast<TimerTag *>(tag);
    t->machine->expire(t->pendingId);
    return G_SOURCE_REMOVE;
}

} // namespace devsim

// SPDX-License-Identifier: MIT
// vhci-hcd's sysfs interface (Linux 6.1): writing "PORT SOCKFD DEVID SPEED" to attach hands
// the kernel a connected stream socket (it keeps its own reference: ours may be closed) and
// connects a device at PORT of vhci_hcd.0, whose ports 0-7 are high-speed, 8-15 superspeed.
// status lists one port a line: "hs  0000 004 000 00000000 000000 0-0", the third column its
// state (4 free, 5 attached, 6 addressed; then the last column is the device's name under
// /sys/bus/usb/devices). The kernel enumerates the device (its own SET_ADDRESS never reaches
// the device), gives it the next free number on vhci's bus, and devtmpfs creates its node.
#include "usbiptransport.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char **environ;

namespace devsim {
namespace {

using namespace std::chrono_literals;

const std::string Vhci = "/sys/devices/platform/vhci_hcd.0";
constexpr int PortFree = 4;
constexpr int PortAddressed = 6;
constexpr int FullSpeed = 2;
// Enumeration on an emulated processor takes about half a second; room for a loaded one.
constexpr auto EnumerationTime = 30s;

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

[[noreturn]] void fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

Descriptor streamSocket()
{
    Descriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0)
        fail("socket");
    // Each packet goes out at once: the kernel waits for every answer.
    const int on = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

// A connected TCP pair on the loopback interface: the kernel's end first.
std::pair<Descriptor, Descriptor> loopbackPair()
{
    Descriptor listener = streamSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        fail("listening on the loopback interface");
    Descriptor kernelEnd = streamSocket();
    if (::connect(kernelEnd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("connecting on the loopback interface");
    Descriptor ourEnd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (ourEnd.get() < 0)
        fail("accepting on the loopback interface");
    const int on = 1;
    ::setsockopt(ourEnd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {std::move(kernelEnd), std::move(ourEnd)};
}

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PortState
{
    bool highSpeed = false;
    int port = 0;
    int state = 0;
    std::string device; // its name under /sys/bus/usb/devices once addressed
};

std::vector<PortState> ports()
{
    std::vector<PortState> found;
    std::istringstream lines(readText(Vhci + "/status"));
    std::string line;
    std::getline(lines, line); // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        PortState p;
        std::string hub, speed, devid, sockfd;
        if (fields >> hub >> p.port >> p.state >> speed >> devid >> sockfd >> p.device) {
            p.highSpeed = hub == "hs";
            found.push_back(p);
        }
    }
    return found;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::steady_clock::time_point end)
{
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Writes the attach line for the first free high-speed port; returns the port.
int attachAtFreePort(int socket, std::uint32_t devid)
{
    const auto end = std::chrono::steady_clock::now() + EnumerationTime;
    int port = -1;
    const bool attached = waitUntil(
        [&] {
            for (const PortState &p : ports()) {
                if (!p.highSpeed || p.state != PortFree)
                    continue;
                Descriptor file(::open((Vhci + "/attach").c_str(), O_WRONLY | O_CLOEXEC));
                if (file.get() < 0)
                    fail("opening " + Vhci + "/attach");
                char line[64];
                const int n = std::snprintf(line, sizeof line, "%d %d %u %d", p.port, socket, devid,
                                            FullSpeed);
                if (::write(file.get(), line, static_cast<std::size_t>(n)) == n) {
                    port = p.port;
                    return true;
                }
                // Taken in the meantime by someone else: the kernel says EBUSY.
                if (errno != EBUSY)
                    fail("writing " + Vhci + "/attach");
            }
            return false;
        },
        end);
    if (!attached)
        throw std::runtime_error("no free high-speed port on vhci_hcd.0");
    return port;
}

int number(const std::string &path)
{
    int value = 0;
    std::istringstream(readText(path)) >> value;
    return value;
}

bool portFree(int port)
{
    const std::vector<PortState> all = ports();
    const auto found = std::ranges::find(all, port, &PortState::port);
    return found != all.end() && found->state == PortFree;
}

// vhci_hcd.0's root hubs, usbBUS under its sysfs folder: one high-speed, one superspeed.
std::vector<std::filesystem::path> rootHubs()
{
    std::vector<std::filesystem::path> hubs;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(Vhci, error))
        if (entry.path().filename().string().starts_with("usb"))
            hubs.push_back(entry.path());
    return hubs;
}

// Whether the kernel still has a device at the high-speed port: BUS-PORT under the root hub
// usbBUS, the port counted from 1.
bool deviceAt(int port)
{
    for (const auto &hub : rootHubs()) {
        const std::string bus = hub.filename().string().substr(3);
        if (exists((hub / (bus + "-" + std::to_string(port + 1))).string()))
            return true;
    }
    return false;
}

// Returns once the root hubs are idle: reading a port's "disable" takes its hub's lock, which
// the hub holds for the whole of an enumeration.
void waitForHubs(int port)
{
    for (const auto &hub : rootHubs()) {
        const std::string name = hub.filename();
        const std::string portName = name + "-port" + std::to_string(port + 1);
        readText((hub / (name.substr(3) + "-0:1.0") / portName / "disable").string());
    }
}

// Waits for the kernel to address and configure the device at port and for its node; number 0
// once the server's connection has dropped.
Address enumerated(int port, const UsbipServer &server)
{
    const auto end = std::chrono::steady_clock::now() + EnumerationTime;
    std::string name;
    const bool addressed = waitUntil(
        [&] {
            if (server.dropped())
                return true;
            for (const PortState &p : ports())
                if (p.port == port && p.state == PortAddressed)
                    name = p.device;
            return !name.empty();
        },
        end);
    const std::string sys = "/sys/bus/usb/devices/" + name;
    Address address;
    const bool configured =
        addressed && waitUntil(
                         [&] {
                             if (server.dropped())
                                 return true;
                             address = {number(sys + "/busnum"), number(sys + "/devnum")};
                             return address.number > 0 &&
                                    number(sys + "/bConfigurationValue") == 1 &&
                                    exists(nodePath(address.bus, address.number));
                         },
                         end);
    if (server.dropped()) {
        // The kernel ends what it began of the device; a device plugged at the port before
        // that would meet the hub still busy with this one. A request in flight at the drop
        // stays so until its time-out (vhci gives it back only once the hub lets the device
        // go), and the hub's enumeration waits on it with the port already free: were the
        // next device plugged then, the hub would finish the old one over its connection.
        const auto settled = [&] { return portFree(port) && !deviceAt(port); };
        waitUntil(settled, end);
        waitForHubs(port);
        waitUntil(settled, end);
        return {};
    }
    if (!configured)
        throw std::runtime_error("the kernel did not configure the device at vhci port " +
                                 std::to_string(port) + (name.empty() ? "" : " (" + name + ")"));
    return address;
}

} // namespace

UsbipTransport::UsbipTransport(Record &record) : m_record(record)
{
    if (!exists(Vhci + "/attach"))
        throw std::runtime_error("the USB/IP transport needs the kernel's vhci-hcd: " + Vhci +
                                 "/attach is missing (modprobe vhci-hcd)");
    if (::geteuid() != 0)
        throw std::runtime_error("the USB/IP transport needs root: it writes " + Vhci + "/attach");
}

UsbipTransport::~UsbipTransport()
{
    std::vector<Plugged> left;
    {
        std::lock_guard guard(m_lock);
        left.swap(m_plugged);
    }
    for (Plugged &plugged : left)
        unplug(plugged);
}

Address UsbipTransport::attach(const std::shared_ptr<Device> &device, int)
{
    // What a connection dropped at a fault left behind.
    detach(*device);
    auto [kernelEnd, ourEnd] = loopbackPair();
    std::uint32_t devid;
    {
        std::lock_guard guard(m_lock);
        devid = 1u << 16 | m_nextDevid++;
    }
    // Serving before the kernel has the socket: it asks for the descriptors at once.
    auto server = std::make_unique<UsbipServer>(ourEnd.release(), device, m_record);
    const int port = attachAtFreePort(kernelEnd.get(), devid);
    ::close(kernelEnd.release());
    const Address address = enumerated(port, *server);
    if (address.number == 0)
        return address;
    server->setNumber(address.number);
    std::lock_guard guard(m_lock);
    m_plugged.push_back({device.get(), address, std::move(server)});
    return address;
}

void UsbipTransport::detach(const Device &device)
{
    Plugged plugged;
    {
        std::lock_guard guard(m_lock);
        const auto found = std::ranges::find(m_plugged, &device, &Plugged::device);
        if (found == m_plugged.end())
            return;
        plugged = std::move(*found);
        m_plugged.erase(found);
    }
    unplug(plugged);
}

void UsbipTransport::unplug(Plugged &plugged)
{
    if (plugged.claim >= 0)
        ::close(std::exchange(plugged.claim, -1));
    plugged.server->disconnect();
    const std::string node = nodePath(plugged.address.bus, plugged.address.number);
    waitUntil([&] { return !exists(node); }, std::chrono::steady_clock::now() + EnumerationTime);
}

std::vector<std::string> UsbipTransport::childEnvironment() const
{
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

void UsbipTransport::claimInterface(const Device &device, bool claimed)
{
    std::lock_guard guard(m_lock);
    const auto found = std::ranges::find(m_plugged, &device, &Plugged::device);
    if (found == m_plugged.end())
        throw std::logic_error("claimInterface: the device is not plugged in");
    if (!claimed) {
        if (found->claim >= 0)
            ::close(std::exchange(found->claim, -1));
        return;
    }
    if (found->claim >= 0)
        return;
    const std::string node = nodePath(found->address.bus, found->address.number);
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    unsigned int interface = 0;
    if (fd < 0 || ::ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::system_error(error, std::generic_category(), "claiming interface 0 of " + node);
    }
    found->claim = fd;
}

std::string UsbipTransport::linkTarget(const std::string &node) const
{
    return node;
}

} // namespace devsim

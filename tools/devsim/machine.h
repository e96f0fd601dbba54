// SPDX-License-Identifier: MIT
// An emulated machine on the real kernel interface (umockdev): a root hub on bus 001 from
// the start, and debug devices plugged in and out. Programs started with childEnvironment()
// (or in this process, under umockdev-wrapper) see it through libusb like real hardware.
#pragma once

#include "device.h"
#include "request.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace devsim {

class Machine
{
public:
    // Creates the testbed and sets UMOCKDEV_DIR in this process: one machine at a time.
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    std::string rootDir() const;
    // This process's environment with LD_PRELOAD and UMOCKDEV_DIR set for the machine.
    std::vector<std::string> childEnvironment() const;

    // Plugs in a new device at the next free port, under the next device number.
    std::shared_ptr<Device> plug(std::uint16_t vendorId = 0x1001, std::uint16_t productId = 0x6666);
    // Plugs an unplugged device in again, at its port, under the next device number; its
    // queued output and keys are kept.
    void replug(const std::shared_ptr<Device> &device);
    // The node and sysfs entry vanish; calls on handles still open get ENODEV, a transfer
    // left waiting too.
    void unplug(Device &device);

    // Every call that reached a node (the root hub's too), in order of arrival; from the
    // given one on, so long runs need not copy the whole record each time.
    std::vector<Request> requests(std::size_t from = 0) const;
    std::size_t requestCount() const;
    // Waits until the condition holds for the recorded requests; false on time-out. The
    // condition runs with the machine locked: it must not call the machine.
    bool waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                 std::chrono::milliseconds timeout) const;

    // Processes that hold the device's node open, found by their /proc/PID/fd links (a node
    // that was unplugged is still found: its links read "... (deleted)").
    std::vector<pid_t> holders(const Device &device) const;
    // How many descriptors of process pid refer to the node.
    int openCount(const Device &device, pid_t pid) const;
    // How many open() calls the device has refused so far, over all its plugs.
    int refusedOpens(const Device &device) const;

private:
    struct Node;    // one device node with its usbdevfs handler
    struct Pending; // a transfer left waiting by a silent device

    // umockdev's handler signals and the silent device's timer, on umockdev's thread.
    static void onOpen(void *handler, UMockdevIoctlClient *client, void *node);
    static int onRead(void *handler, UMockdevIoctlClient *client, void *node);
    static int onIoctl(void *handler, UMockdevIoctlClient *client, void *node);
    static int onTimer(void *tag);

    void addNode(std::shared_ptr<Device> device, int port);
    std::string sysfsRecord(const Node &node) const;
    Node *nodeOf(const Device &device) const;

    void opened(Node &node, UMockdevIoctlClient *client);
    void read(Node &node, UMockdevIoctlClient *client);
    void ioctl(Node &node, UMockdevIoctlClient *client);
    void control(Node &node, UMockdevIoctlClient *client, std::size_t entry);
    void expire(std::uint64_t pendingId);
    std::size_t record(const Node &node, UMockdevIoctlClient *client, Call call,
                       unsigned long ioctl);
    void finish(UMockdevIoctlClient *client, std::size_t entry, long result, int error,
                std::vector<std::uint8_t> data = {});
    void finishPending(std::vector<Pending> pending, int error);
    std::vector<pid_t> holdersOf(const std::string &node) const;
    int openCountOf(const std::string &node, pid_t pid) const;
    // Detaches the handlers of unplugged nodes that no process holds open any more.
    void detachUnheld();
    void swapOut(Node &node);
    void restoreSwapped();
    bool isGone(const Node &node) const;
    std::string hostPath(const std::string &path) const;

    UMockdevTestbed *m_testbed;
    std::string m_rootDir;
    mutable std::mutex m_lock; // guards everything below
    mutable std::condition_variable m_changed;
    std::vector<std::unique_ptr<Node>> m_nodes; // unplugged ones too: old handles still call
    std::map<const Device *, int> m_ports;
    std::vector<Request> m_log;
    std::vector<Pending> m_pending;
    std::uint64_t m_nextHandle = 1;
    std::uint64_t m_nextPending = 1;
    int m_nextNumber = 1;
};

} // namespace devsim

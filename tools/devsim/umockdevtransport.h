// SPDX-License-Identifier: MIT
// The machine on umockdev: a root hub on bus 001 from the start, and debug devices whose nodes
// answer usbdevfs calls. Programs started with childEnvironment() (or in this process, under
// umockdev-wrapper) see it through libusb like real hardware.
#pragma once

#include "transport.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace devsim {

class UmockdevTransport : public Transport
{
public:
    // Whether the build's libusb 0.1 runs over libusb-1.0 (libusb-compat), which submits URBs
    // and finds devices in sysfs and by uevents, in place of one USBDEVFS_CONTROL per transfer
    // and reads of the node.
    static constexpr bool ProviderSubmitsUrbs = DEVSIM_PROVIDER_SUBMITS_URBS;

    // The emulation sees every call on a node; its nodes are files of this process, numbered
    // from 2 after the root hub. A transfer's status is the errno of its ioctl, or its URB's
    // status, as usbfs hands them on; there is no connection to drop and no enumeration on the
    // wire (libusb reads the descriptors from the node or sysfs). A node refuses opens where
    // the provider rescans by opening every node (see the .cpp); a URB carries no time-out:
    // the provider discards it when its own runs out.
    static constexpr Capabilities Offers{
        .refusesOpens = !ProviderSubmitsUrbs,
        .nodesForEveryUser = false,
        .firstDeviceNumber = 2,
        .recordsTimeouts = !ProviderSubmitsUrbs,
        .recordsHandles = true,
        .recordsCallsAfterUnplug = true,
        .refusedOpensCostDescriptors = true,
        .answersEnumeration = false,
        .timedOutError = ProviderSubmitsUrbs ? ECONNRESET : ETIMEDOUT,
        .unpluggedError = ProviderSubmitsUrbs ? ESHUTDOWN : ENODEV,
        .reportsTransferStatuses = true,
        .dropsConnections = false,
        .showsInterfaceClaims = true,
    };

    // Creates the testbed and sets UMOCKDEV_DIR in this process: one machine at a time.
    explicit UmockdevTransport(Record &record);
    ~UmockdevTransport() override;
    UmockdevTransport(const UmockdevTransport &) = delete;
    UmockdevTransport &operator=(const UmockdevTransport &) = delete;

    Capabilities capabilities() const override { return Offers; }
    // Device numbers count on from 2, the root hub's being 1.
    Address attach(const std::shared_ptr<Device> &device, int port) override;
    // The node and sysfs entry vanish; calls on handles still open get ENODEV, a transfer
    // left waiting too.
    void detach(const Device &device) override;

    // This process's environment with LD_PRELOAD and UMOCKDEV_DIR set for the machine.
    std::vector<std::string> childEnvironment() const override;
    std::string linkTarget(const std::string &node) const override;
    // The interface's driver link in the testbed's sysfs, to usbfs; the node sees no ioctl.
    void claimInterface(const Device &device, bool claimed) override;
    int refusedOpens(const Device &device) const override;
    std::string rootDir() const override;

private:
    struct Node;    // one device node with its usbdevfs handler
    struct Pending; // a transfer left waiting by a silent device
    struct Urb;     // a submitted URB, until it is reaped

    // umockdev's handler signals and the silent device's timer, on umockdev's thread.
    static void onOpen(void *handler, UMockdevIoctlClient *client, void *node);
    static int onRead(void *handler, UMockdevIoctlClient *client, void *node);
    static int onIoctl(void *handler, UMockdevIoctlClient *client, void *node);
    static int onTimer(void *tag);

    Node &addNode(std::shared_ptr<Device> device, int port);
    std::string sysfsRecord(const Node &node) const;
    // Its interface 0 in sysfs, "/sys/devices/.../1-P:1.0".
    std::string interfacePath(const Node &node) const;
    Node *nodeOf(const Device &device) const;

    void opened(Node &node, UMockdevIoctlClient *client);
    void read(Node &node, UMockdevIoctlClient *client);
    void ioctl(Node &node, UMockdevIoctlClient *client);
    void control(Node &node, UMockdevIoctlClient *client, std::size_t entry);
    // The device's answer to a transfer, with what the record holds of it.
    // The device's answer, none once it is gone; the record gets the request either way.
    Reply answer(Node &node, std::size_t entry, const Setup &setup,
                 const std::vector<std::uint8_t> &out, std::uint32_t timeout, bool gone);
    void usbfsCapabilities(UMockdevIoctlClient *client);
    void submitUrb(Node &node, UMockdevIoctlClient *client);
    void reapUrb(Node &node, UMockdevIoctlClient *client);
    void discardUrb(UMockdevIoctlClient *client);
    // Ends the URBs still in flight on the node with status -error.
    void endUrbs(const Node *node, int error);
    void forgetUrbs(UMockdevIoctlClient *client);
    void expire(std::uint64_t pendingId);
    std::size_t record(const Node &node, UMockdevIoctlClient *client, Call call,
                       unsigned long ioctl);
    void finish(UMockdevIoctlClient *client, std::size_t entry, long result, int error,
                std::vector<std::uint8_t> data = {});
    void finishPending(std::vector<Pending> pending, int error);
    // Detaches the handlers of unplugged nodes that no process holds open any more.
    void detachUnheld();
    void swapOut(Node &node);
    void restoreSwapped();
    bool isGone(const Node &node) const;
    std::string hostPath(const std::string &path) const;

    Record &m_record;
    UMockdevTestbed *m_testbed;
    std::string m_rootDir;
    mutable std::mutex m_lock;                  // guards everything below
    std::vector<std::unique_ptr<Node>> m_nodes; // unplugged ones too: old handles still call
    std::vector<Pending> m_pending;
    std::vector<Urb> m_urbs;
    std::uint64_t m_nextHandle = 1;
    std::uint64_t m_nextPending = 1;
    int m_nextNumber = 1;
};

} // namespace devsim

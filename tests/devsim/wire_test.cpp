// SPDX-License-Identifier: MIT
// The simulator seen through the real stack: libusb 0.1 -> umockdev's preload -> the
// emulated usbdevfs, or with DEVSIM_TRANSPORT=usbip libusb 0.1 -> the kernel's usbfs -> vhci-hcd
// -> USB/IP. Runs under umockdev-wrapper, client and device in this one process (on USB/IP
// the preload finds no testbed and passes every call through).
#include "devsim/machine.h"

#include <gtest/gtest.h>
#include <usb.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using devsim::Answer;
using devsim::Call;
using devsim::Clock;
using devsim::Request;

// Fixture for the tests below: a test scripts a simulated device directly through `machine`,
// drives the same device as a client through libusb, then compares what the client got with what
// the machine recorded. Handles opened through open() belong to the fixture. Its poll, open and
// close hide the POSIX functions of the same names inside the tests.
class Wire : public ::testing::Test
{
protected:
    // The terminal's, for every transfer here that does not wait for a time-out on purpose.
    static constexpr int Timeout = static_cast<int>(USBTimeout.count());

    void SetUp() override
    {
        usb_init();
        // Only the root hub is there yet: libusb forgets devices of an earlier machine.
        rescan();
    }

    // Runs before the members are destroyed, so handles a test leaves open are closed while the
    // machine still exists. This also covers a test that an ASSERT ended early.
    void TearDown() override
    {
        for (usb_dev_handle *handle : handles_)
            usb_close(handle);
    }

    static void rescan()
    {
        // The order matters: usb_find_devices only looks at the busses that usb_find_busses has
        // put in libusb's list.
        usb_find_busses();
        usb_find_devices();
    }

    // Scans afresh on each call, so the result shows what is plugged in now. The pointers belong
    // to libusb's own list; a later scan may free those of devices that have gone, so they must
    // not be used once their device was unplugged and the busses scanned again.
    static std::vector<struct usb_device *> listed(std::uint16_t vendorId = 0x1001,
                                                   std::uint16_t productId = 0x6666)
    {
        rescan();
        std::vector<struct usb_device *> found;
        for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
            for (struct usb_device *d = bus->devices; d; d = d->next)
                if (d->descriptor.idVendor == vendorId && d->descriptor.idProduct == productId)
                    found.push_back(d);
        return found;
    }

    // A null handle is passed on but not kept, because TearDown hands each kept handle to
    // usb_close.
    usb_dev_handle *open(struct usb_device *device)
    {
        usb_dev_handle *handle = usb_open(device);
        if (handle)
            handles_.push_back(handle);
        return handle;
    }

    usb_dev_handle *openTheDevice()
    {
        // EXPECT does not end the function, so an empty list has to be handled here. Callers get a
        // null handle and check it themselves before the first transfer.
        const auto found = listed();
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : open(found.front());
    }

    void close(usb_dev_handle *handle)
    {
        // Forgotten first, or TearDown would close the same handle a second time.
        std::erase(handles_, handle);
        usb_close(handle);
    }

    static int transfer(usb_dev_handle *handle, const devsim::Setup &setup,
                        std::vector<std::uint8_t> &data, int timeout = Timeout)
    {
        // The buffer must hold setup.length bytes, since libusb reads or writes that many through
        // the bare pointer. Resizing keeps the bytes already there, which is how key() gets its
        // byte through. The result is the number of bytes moved, or a negative errno such as
        // -EPIPE.
        data.resize(setup.length);
        return usb_control_msg(handle, setup.requestType, setup.request, setup.value, setup.index,
                               reinterpret_cast<char *>(data.data()), setup.length, timeout);
    }

    static int poll(usb_dev_handle *handle, std::vector<std::uint8_t> &data, int timeout = Timeout)
    {
        const int n = transfer(handle, devsim::PollRequest, data, timeout);
        // Cuts the block to what really arrived: 3 bytes for a result of 3, none for a failure
        // such as -ENODEV. Without the max a negative result would turn into a huge size.
        data.resize(std::max(n, 0));
        return n;
    }

    static int key(usb_dev_handle *handle, char byte)
    {
        std::vector<std::uint8_t> data{static_cast<std::uint8_t>(byte)};
        return transfer(handle, devsim::KeyRequest, data);
    }

    // The control requests on the device from the given entry of the record on (on USB/IP
    // the kernel's enumeration comes first).
    std::vector<Request> controls(int device, std::size_t from = 0) const
    {
        // Filters by device number, and a replugged device has another number, so requests from
        // before a replug are not among those found under the new one. The entries are copies in
        // the order of the record, which lets callers take back() as the latest request.
        std::vector<Request> found;
        for (const Request &r : machine.requests(from))
            if (r.call == Call::Control && r.device == device)
                found.push_back(r);
        return found;
    }

    // What the transport lets the device do and the record see.
    devsim::Capabilities offers() const { return machine.capabilities(); }

    bool pollPending() const
    {
        // Searches the whole record for a poll that has arrived but has no answer yet, and gives
        // up after 5 s so that a lost poll fails the test instead of hanging it.
        return machine.waitFor(
            [](const std::vector<Request> &log) {
                return std::ranges::any_of(
                    log, [](const Request &r) { return r.is(devsim::PollRequest) && r.pending(); });
            },
            5s);
    }

    static bool waitUntil(const std::function<bool()> &condition)
    {
        // Checks about every millisecond for up to 5 s. The condition is evaluated once more for
        // the result, even if it has just held in the loop, so it must bear repeated calls and not
        // take back a true answer.
        const auto deadline = Clock::now() + 5s;
        while (!condition() && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return condition();
    }

    // Unplugs the device and plugs it in again with the connection dropped once `after` of the
    // kernel's descriptor requests have passed.
    void replugDroppingAfter(const std::shared_ptr<devsim::Device> &device, int after)
    {
        // The fault is set while the device is unplugged, so that it counts the descriptor
        // requests of the coming enumeration only. With `after` at 0 the first request is dropped,
        // with 5 the sixth.
        machine.unplug(*device);
        device->injectFault(devsim::FaultTarget::GetDescriptor, devsim::dropConnection(),
                            devsim::afterRequests(after));
        machine.replug(device);
    }

    devsim::Machine machine;

private:
    // Open handles still to be closed by TearDown; close() takes its handle out.
    std::vector<usb_dev_handle *> handles_;
};

std::vector<std::uint8_t> pattern(std::size_t size)
{
    // The i / 256 term keeps the bytes from repeating every 256: byte 0 is 0, byte 256 is 1792 +
    // 1, which is 1 after the cast. A block lost or swapped at that distance therefore shows up in
    // a comparison.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

std::string text(const std::vector<std::uint8_t> &bytes)
{
    // Built from the iterator range, so zero bytes, which pattern() produces from its first byte
    // on, do not end the string.
    return {bytes.begin(), bytes.end()};
}

// Where the kernel's enumeration is dropped, as descriptor requests that pass first: at the
// device descriptor, the configuration, a string.
constexpr int EnumerationDrops[] = {0, 5, 8};

TEST_F(Wire, EnumerationListsTheRootHubAndExactlyOneDebugDeviceWithItsDescriptors)
{
    auto device = machine.plug();
    const auto found = listed();
    ASSERT_EQ(found.size(), 1u);
    const struct usb_device &d = *found.front();
    char filename[8];
    // libusb names a device after its node, the number padded to three digits: device 2 is "002".
    std::snprintf(filename, sizeof filename, "%03d", device->number());
    EXPECT_STREQ(d.filename, filename);
    EXPECT_EQ(d.devnum, device->number());
    // Only some transports fix the number of the first device; elsewhere it just has to agree with
    // the simulator's.
    if (offers().firstDeviceNumber) {
        EXPECT_EQ(d.devnum, *offers().firstDeviceNumber);
    }
    EXPECT_EQ(d.descriptor.bcdUSB, 0x0200);
    EXPECT_EQ(d.descriptor.bMaxPacketSize0, 64);
    ASSERT_EQ(d.descriptor.bNumConfigurations, 1);
    // Fatal checks, because the lines after them follow the pointer and index the first interface.
    ASSERT_NE(d.config, nullptr);
    ASSERT_EQ(d.config->bNumInterfaces, 1);
    const usb_interface_descriptor &interface = d.config->interface[0].altsetting[0];
    EXPECT_EQ(interface.bInterfaceClass, 0xFF);
    EXPECT_EQ(interface.bNumEndpoints, 0);

    // The vendor and product under which Linux lists its own USB 2.0 root hub. This scans again,
    // yet `found` and `d` stay usable, as the device is still plugged in and libusb keeps its
    // entry.
    const auto hubs = listed(0x1D6B, 0x0002);
    ASSERT_EQ(hubs.size(), 1u);
    EXPECT_EQ(hubs.front()->devnum, 1);
    EXPECT_EQ(hubs.front()->descriptor.bDeviceClass, USB_CLASS_HUB);

    // GET_DESCRIPTOR gives the same bytes as the node.
    usb_dev_handle *handle = open(found.front());
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> bytes(18);
    // 18 is the full length of a USB device descriptor, so the whole of it is compared with the
    // simulator's bytes.
    ASSERT_EQ(usb_get_descriptor(handle, USB_DT_DEVICE, 0, bytes.data(), 18), 18);
    EXPECT_EQ(bytes, device->descriptors().device);
    char product[64] = {};
    EXPECT_GT(usb_get_string_simple(handle, d.descriptor.iProduct, product, sizeof product), 0);
    EXPECT_STREQ(product, "Perlatix Debug Device");
}

TEST_F(Wire, DeviceWithAnotherIdentityIsListedUnderIt)
{
    machine.plug(0x1001, 0x6667);
    // The default search asks for product 0x6666 and must not pick up a device that differs in the
    // product alone.
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(listed(0x1001, 0x6667).size(), 1u);
}

TEST_F(Wire, PollsReturnTheQueuedBytesInOrderAtMostThePollsLengthAtATime)
{
    constexpr std::size_t Length = devsim::PollRequest.length;
    auto device = machine.plug();
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    // Sizes around the block border, where an off-by-one would show, then two and a half blocks.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, Length - 1, Length, Length + 1, 5 * Length / 2}) {
        SCOPED_TRACE(size);
        const auto queued = pattern(size);
        device->queueOutput(text(queued));
        std::vector<std::uint8_t> received, block;
        std::vector<int> counts;
        // Polls at least once, since an empty queue must also answer with 0 bytes. An empty answer
        // or an error ends the loop, and the limit of 10 stops a device that keeps sending.
        do {
            counts.push_back(poll(handle, block));
            received.insert(received.end(), block.begin(), block.end());
        } while (counts.back() > 0 && counts.size() < 10);
        EXPECT_EQ(received, queued);
        EXPECT_EQ(counts.back(), 0);
        // The blocks rounded up, plus the empty answer that marks the end. Length + 1 bytes give 2
        // * Length / Length + 1 = 3 polls: a full one, one byte, none. Exactly Length bytes still
        // need 2, because a full block does not tell that the queue is empty.
        EXPECT_EQ(counts.size(), (size + Length - 1) / Length + 1);
        EXPECT_TRUE(std::ranges::all_of(counts, [](int n) { return n >= 0 && n <= int{Length}; }));
    }
}

TEST_F(Wire, PollLimitCapsEachAnswer)
{
    auto device = machine.plug();
    device->setPollLimit(10);
    device->queueOutput(text(pattern(25)));
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> block;
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i)
        counts.push_back(poll(handle, block));
    // The limit applies to each answer, not to the total: 25 bytes leave in three polls and the
    // fourth finds nothing.
    EXPECT_EQ(counts, (std::vector<int>{10, 10, 5, 0}));
}

TEST_F(Wire, EveryRequestIsRecordedWithItsSetupTimeOutDataResultAndTime)
{
    auto device = machine.plug();
    device->queueOutput("abc");
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    // Taken after the open, so that whatever enumeration and opening put in the record is left out
    // and exactly the poll and the key remain.
    const std::size_t first = machine.requestCount();
    std::vector<std::uint8_t> block;
    const auto before = Clock::now();
    ASSERT_EQ(poll(handle, block, 4000), 3);
    // This one time stamp bounds both transfers: the poll must be answered by then and the key
    // must not have started before it.
    const auto between = Clock::now();
    ASSERT_EQ(key(handle, 'k'), 1);
    const auto after = Clock::now();

    const auto log = controls(device->number(), first);
    ASSERT_EQ(log.size(), 2u);
    // Where the record cannot see a transfer's time-out or opening, they are 0.
    const std::uint32_t timeout = offers().recordsTimeouts ? 4000 : 0;
    const std::uint32_t keyTimeout = offers().recordsTimeouts ? Timeout : 0;
    const Request &p = log[0];
    EXPECT_TRUE(p.is(devsim::PollRequest));
    EXPECT_EQ(p.timeout, timeout);
    EXPECT_EQ(text(p.data), "abc");
    EXPECT_EQ(p.result, 3);
    EXPECT_GE(p.time, before);
    EXPECT_LE(p.time, p.answered);
    EXPECT_LE(p.answered, between);
    const Request &k = log[1];
    EXPECT_TRUE(k.is(devsim::KeyRequest));
    EXPECT_EQ(k.timeout, keyTimeout);
    EXPECT_EQ(text(k.data), "k");
    EXPECT_EQ(k.result, 1);
    EXPECT_GE(k.time, between);
    EXPECT_LE(k.answered, after);
    // Both transfers use one opening, so the numbers must match. A transport that does not record
    // openings gives 0 for both, which the next check expects.
    EXPECT_EQ(k.handle, p.handle);
    EXPECT_EQ(k.handle != 0, offers().recordsHandles);
    EXPECT_EQ(device->keys(), "k");
}

TEST_F(Wire, EchoReturnsTypedKeysWithEnterAsCrLf)
{
    auto device = machine.plug();
    device->setEcho(true);
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    for (char c : std::string("hi\r"))
        ASSERT_EQ(key(handle, c), 1);
    std::vector<std::uint8_t> block;
    // Three keys come back as four bytes, since only the echo turns '\r' into "\r\n". The device's
    // own record of keys, checked below, keeps the single '\r'.
    ASSERT_EQ(poll(handle, block), 4);
    EXPECT_EQ(text(block), "hi\r\n");
    EXPECT_EQ(device->keys(), "hi\r");
}

TEST_F(Wire, StalledAndUnknownRequestsFailWithEpipe)
{
    struct Case
    {
        const char *name;
        Answer poll, key;
        devsim::Setup setup;
    };
    // The poll request with one field changed.
    const auto pollWith = [](auto change) {
        // Changes a copy, so each case differs from the valid poll in one field alone and the
        // stall can only come from that field.
        devsim::Setup setup = devsim::PollRequest;
        change(setup);
        return setup;
    };
    const Case cases[] = {
        {"stalled poll", Answer::Stall, Answer::Normal, devsim::PollRequest},
        {"stalled key", Answer::Normal, Answer::Stall, devsim::KeyRequest},
        {"unknown vendor request", Answer::Normal, Answer::Normal,
         pollWith([](auto &s) { s.request = 1; })},
        {"poll with a value", Answer::Normal, Answer::Normal,
         pollWith([](auto &s) { s.value = 1; })},
        {"vendor request to the endpoint", Answer::Normal, Answer::Normal,
         pollWith([](auto &s) { s.requestType = 0xC2; })},
        {"GET_STATUS, not implemented", Answer::Normal, Answer::Normal, {0x80, 0, 0, 0, 2}},
    };
    auto device = machine.plug();
    device->queueOutput("kept");
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A device that answers the standard requests of an enumeration does not stall these.
        if (offers().answersEnumeration && c.setup.requestType == 0x80)
            continue;
        // Both answers are set anew in each round, otherwise the stall of one case would carry
        // over and hide the result of the next.
        device->setPollAnswer(c.poll);
        device->setKeyAnswer(c.key);
        std::vector<std::uint8_t> data;
        EXPECT_EQ(transfer(handle, c.setup, data), -EPIPE);
        // Each transfer ends before the next begins, so the device's latest control request is the
        // one just sent.
        const Request last = controls(device->number()).back();
        EXPECT_EQ(last.setup, c.setup);
        EXPECT_EQ(last.error, EPIPE);
    }
    // None of the failed requests may have had an effect: the four bytes of "kept" are still
    // queued and the stalled key was not taken as typed.
    EXPECT_EQ(device->queuedOutput(), 4u);
    EXPECT_EQ(device->keys(), "");
}

TEST_F(Wire, UnplugFailsOpenHandlesWithEnodevAndTheRescanLosesTheDevice)
{
    auto device = machine.plug();
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    // The handle stays open across the unplug on purpose. Transfers on it must fail with ENODEV,
    // and the process counts as having the node open until the handle is closed.
    machine.unplug(*device);
    EXPECT_FALSE(device->plugged());
    std::vector<std::uint8_t> block;
    EXPECT_EQ(poll(handle, block), -ENODEV);
    EXPECT_EQ(key(handle, 'x'), -ENODEV);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(machine.openCount(*device, getpid()), 1); // the link now reads "(deleted)"
    close(handle);
    EXPECT_EQ(machine.openCount(*device, getpid()), 0);
}

// An open device that never answers a poll.
class Silent : public Wire
{
protected:
    void SetUp() override
    {
        // The base comes first because it initialises libusb. The device is already plugged in by
        // then, through its member initialiser. A failed ASSERT here keeps the test body from
        // running.
        Wire::SetUp();
        device->setPollAnswer(Answer::Silent);
        handle = openTheDevice();
        ASSERT_NE(handle, nullptr);
    }

    // A poll on another thread, returned once the device has it.
    std::future<int> startPoll(int timeout)
    {
        // launch::async forces a real thread; a deferred call would not start until get() and the
        // wait below would run out. The future's destructor waits for the thread, so the poll
        // cannot outlive the fixture whose handle it uses, even if a test ends early.
        auto result = std::async(std::launch::async, [this, timeout] {
            std::vector<std::uint8_t> block;
            return poll(handle, block, timeout);
        });
        EXPECT_TRUE(pollPending());
        return result;
    }

    // Relies on `machine` being a member of the base class, which is constructed before this
    // initialiser runs.
    std::shared_ptr<devsim::Device> device = machine.plug();
    usb_dev_handle *handle = nullptr;
};

TEST_F(Silent, PollGetsEtimedoutWhenTheTransfersOwnTimeOutRunsOut)
{
    std::vector<std::uint8_t> block;
    const auto start = Clock::now();
    EXPECT_EQ(poll(handle, block, 300), -ETIMEDOUT);
    const auto waited = Clock::now() - start;
    // The lower bound shows that the poll really waited and did not fail at once, with 5 ms of
    // slack for timer rounding. The upper one shows that its own 300 ms were applied.
    EXPECT_GE(waited, 295ms);
    EXPECT_LT(waited, 3s);
    // The caller sees ETIMEDOUT on each transport, but the error in the device's record depends on
    // how the transport ends a transfer, so it comes from the capabilities.
    EXPECT_EQ(controls(device->number()).back().error, offers().timedOutError);
}

TEST_F(Silent, WaitingPollDoesNotHoldUpOtherCalls)
{
    auto result = startPoll(3000);
    const auto start = Clock::now();
    EXPECT_EQ(listed().size(), 1u);
    // Shorter than the poll's 3 s, so a scan that had to wait for the poll to end would miss it.
    // The time-out checked next shows that the poll was still left to run its course.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(result.get(), -ETIMEDOUT);
}

TEST_F(Silent, UnplugEndsAWaitingPoll)
{
    auto result = startPoll(4000);
    const auto start = Clock::now();
    machine.unplug(*device);
    EXPECT_EQ(result.get(), -offers().unpluggedError);
    EXPECT_EQ(controls(device->number()).back().error, offers().unpluggedError);
    // Below the poll's 4 s time-out, so it was the unplug that ended the wait. The clock starts
    // once the device has the poll, as startPoll returns only then.
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST_F(Wire, ReplugComesBackUnderTheNextDeviceNumberWithItsOutput)
{
    auto device = machine.plug();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const int before = device->number();
        machine.unplug(*device);
        // Scans while the device is out, which makes libusb drop the old entry before the device
        // returns.
        ASSERT_TRUE(listed().empty());
        // Queued while unplugged: the output belongs to the device object and not to a connection,
        // so it must be there after the replug.
        device->queueOutput("again");
        machine.replug(device);
        const auto found = listed();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front()->devnum, device->number());
        EXPECT_GT(device->number(), before);
        if (offers().firstDeviceNumber) {
            // Each replug moves on by one: with a first number of 2, round 1 gives 3 and round 2
            // gives 4.
            EXPECT_EQ(device->number(), *offers().firstDeviceNumber + round);
        }
        usb_dev_handle *handle = open(found.front());
        std::vector<std::uint8_t> block;
        EXPECT_EQ(poll(handle, block), 5);
        EXPECT_EQ(text(block), "again");
        close(handle);
    }
}

// A host controller's status reaches the caller as usbfs hands it on, without the bytes the
// device sent for the failed transfer; the next poll brings the device's next ones.
class StatusFault : public Wire, public ::testing::WithParamInterface<int>
{
};

TEST_P(StatusFault, PollFailsWithTheStatusAndTheNextBringsTheDevicesNextBytes)
{
    if (!offers().reportsTransferStatuses)
        GTEST_SKIP() << "this transport cannot report a transfer's status";
    const int status = GetParam();
    auto device = machine.plug();
    // Splits the eight queued bytes into two answers, "lost" for the poll that fails and "kept"
    // for the one after it.
    device->setPollLimit(4);
    device->queueOutput("lostkept");
    device->injectFault(devsim::FaultTarget::Poll, devsim::failWith(status));
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> block(8, 0);
    // The statuses are negative errno values, as libusb returns them; the record holds the same
    // value as a positive errno.
    EXPECT_EQ(poll(handle, block), status);
    EXPECT_EQ(poll(handle, block), 4);
    EXPECT_EQ(text(block), "kept");
    const std::vector<Request> p = controls(device->number());
    ASSERT_GE(p.size(), 2u);
    // The last two requests are the two polls, the failed one before the good one. Counting from
    // the end leaves out any enumeration requests recorded earlier. The record still has the bytes
    // the caller did not get.
    const Request failed = p[p.size() - 2];
    EXPECT_EQ(failed.error, -status);
    EXPECT_EQ(text(failed.data), "lost");
}

INSTANTIATE_TEST_SUITE_P(HostController, StatusFault,
                         ::testing::ValuesIn(devsim::HostControllerStatuses), [](const auto &info) {
                             // Names each test after its errno. strerrorname_np is a glibc
                             // function that takes the positive number and returns null for an
                             // unknown one, which a std::string cannot be built from, so each
                             // status in the list must be a real errno.
                             return std::string(strerrorname_np(-info.param));
                         });

TEST_F(Wire, ShortAnswerBringsTheFirstBytesOnly)
{
    if (!offers().reportsTransferStatuses)
        GTEST_SKIP() << "this transport cannot cut an answer short";
    auto device = machine.plug();
    device->queueOutput("0123456789");
    // The device gives up all ten bytes for this answer and only three get through, so the next
    // poll finds an empty queue and not "3456789".
    device->injectFault(devsim::FaultTarget::Poll, devsim::cutShort(3));
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(poll(handle, block), 3);
    EXPECT_EQ(text(block), "012");
    EXPECT_EQ(poll(handle, block), 0) << "the rest was lost on the way";
}

// The cable pulled at a chosen request: the transfer fails as at an unplug and the device is
// gone, its output kept for the next plug.
TEST_F(Wire, DropAtAPollUnplugsTheDevice)
{
    if (!offers().dropsConnections)
        GTEST_SKIP() << "this transport has no connection to drop";
    auto device = machine.plug();
    device->queueOutput("kept");
    device->injectFault(devsim::FaultTarget::Poll, devsim::dropConnection());
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(poll(handle, block), -offers().unpluggedError);
    EXPECT_FALSE(device->plugged());
    EXPECT_EQ(device->drops(), 1);
    // The node disappears some time after the failed poll has returned, so a scan made at once
    // could still find the device.
    ASSERT_TRUE(waitUntil([&] { return ::access(device->node().c_str(), F_OK) != 0; }));
    EXPECT_TRUE(listed().empty());
    close(handle);
    machine.replug(device);
    handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    // All four bytes arrive, so the dropped poll did not use them up, unlike a poll that fails
    // with a transfer status.
    EXPECT_EQ(poll(handle, block), 4);
    EXPECT_EQ(text(block), "kept");
}

// Dropped during the kernel's enumeration: the plug ends without a device; the next one
// enumerates as usual.
TEST_F(Wire, DropDuringTheEnumerationLeavesNoDevice)
{
    if (!offers().dropsConnections)
        GTEST_SKIP() << "this transport has no enumeration on the wire to drop";
    auto device = machine.plug();
    for (const int after : EnumerationDrops) {
        SCOPED_TRACE(after);
        // The count runs on over all plugs of the device, so each round compares with the value
        // just before it.
        const int drops = device->drops();
        replugDroppingAfter(device, after);
        EXPECT_FALSE(device->plugged());
        EXPECT_EQ(device->drops(), drops + 1);
        // Scans repeatedly, because the system may need a moment to clear away the half-enumerated
        // device.
        EXPECT_TRUE(waitUntil([&] { return listed().empty(); }));
    }
    // No fault is set for this plug, so it also shows that the earlier ones were used up and do
    // not strike again.
    machine.replug(device);
    ASSERT_TRUE(device->plugged());
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(poll(handle, block), 0);
}

// The next plug at once after a drop in the enumeration, with no search between: on libusb
// 0.1.12 a search opens the root hub's node, which waits for the hub to end what it began.
TEST_F(Wire, PlugRightAfterADropInTheEnumerationIsEnumeratedAfresh)
{
    if (!offers().dropsConnections)
        GTEST_SKIP() << "this transport has no enumeration on the wire to drop";
    auto device = machine.plug();
    for (const int after : EnumerationDrops) {
        SCOPED_TRACE(after);
        // The number from the last complete plug. Each round starts with the device plugged in,
        // and replugDroppingAfter takes it out first.
        const int before = device->number();
        replugDroppingAfter(device, after);
        ASSERT_FALSE(device->plugged());
        ASSERT_NO_THROW(machine.replug(device));
        ASSERT_TRUE(device->plugged());
        EXPECT_NE(device->number(), before);
        rescan();
        usb_dev_handle *handle = openTheDevice();
        ASSERT_NE(handle, nullptr);
        std::vector<std::uint8_t> block;
        EXPECT_EQ(poll(handle, block), 0);
        close(handle);
    }
}

// Debian's libusb 0.1 does not return NULL when open() of the node fails: the handle holds
// no descriptor and every transfer on it fails with EBADF.
TEST_F(Wire, RefusedOpenGivesAHandleWithoutTheNode)
{
    if (!offers().refusesOpens)
        GTEST_SKIP() << "this transport cannot refuse an open: the kernel lets root in";
    auto device = machine.plug();
    device->setRefuseOpen(true);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto found = listed();
        ASSERT_EQ(found.size(), 1u);
        usb_dev_handle *handle = open(found.front());
        ASSERT_NE(handle, nullptr);
        // The handle is not null, so only the count of open nodes and the EBADF below tell that
        // the open was refused.
        EXPECT_EQ(machine.openCount(*device, getpid()), 0);
        std::vector<std::uint8_t> block;
        EXPECT_EQ(poll(handle, block), -EBADF);
        close(handle);
        // The node is back for the next rescan once the machine has seen both refusals.
        const int refused = 2 * (attempt + 1);
        // The count covers the whole test, two refusals for each attempt: 2, 4, then 6. It is
        // compared for equality, so an extra refusal fails the test as well.
        ASSERT_TRUE(waitUntil([&] { return machine.refusedOpens(*device) == refused; }));
    }
    // The polls failed on the client's side; none of them reached the device.
    EXPECT_TRUE(controls(device->number()).empty());

    device->setRefuseOpen(false);
    usb_dev_handle *handle = openTheDevice();
    std::vector<std::uint8_t> block;
    EXPECT_EQ(poll(handle, block), 0);
}

TEST_F(Wire, TwoDevicesWithTheIdentityAreBothListedAndAnswerApart)
{
    auto first = machine.plug();
    auto second = machine.plug();
    first->queueOutput("first");
    second->queueOutput("second");
    const auto found = listed();
    ASSERT_EQ(found.size(), 2u);
    for (struct usb_device *d : found) {
        SCOPED_TRACE(d->filename);
        // Told apart by number, as the order of libusb's list is not relied on. The two literals
        // differ in length and so decay to pointers; the reference keeps the resulting temporary
        // alive for the rest of the round.
        const auto &expected = d->devnum == first->number() ? "first" : "second";
        usb_dev_handle *handle = open(d);
        std::vector<std::uint8_t> block;
        EXPECT_GT(poll(handle, block), 0);
        EXPECT_EQ(text(block), expected);
    }
    std::vector<int> numbers{found[0]->devnum, found[1]->devnum};
    // Sorted for the same reason; the device plugged in second is expected to have the higher
    // number.
    std::ranges::sort(numbers);
    EXPECT_EQ(numbers, (std::vector<int>{first->number(), second->number()}));
    // This `first` is the transport's first device number and hides the device of that name inside
    // the if.
    if (const auto first = offers().firstDeviceNumber) {
        EXPECT_EQ(numbers, (std::vector<int>{*first, *first + 1}));
    }
}

TEST_F(Wire, HoldersAreTheProcessesWithTheNodeOpen)
{
    auto device = machine.plug();
    // Simulator and client share this process, so an empty list also shows that the simulator
    // itself does not hold the node open.
    EXPECT_TRUE(machine.holders(*device).empty());
    usb_dev_handle *handle = openTheDevice();
    ASSERT_NE(handle, nullptr);
    // holders() names processes while openCount() counts the openings of one process; a single
    // open handle must give one of each.
    EXPECT_EQ(machine.holders(*device), std::vector<pid_t>{getpid()});
    EXPECT_EQ(machine.openCount(*device, getpid()), 1);
    close(handle);
    EXPECT_TRUE(machine.holders(*device).empty());
}

} // namespace

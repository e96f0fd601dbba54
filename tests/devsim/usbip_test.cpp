// SPDX-License-Identifier: MIT
// The USB/IP side of devsim without a kernel: the packets against bytes worked out by hand from
// the protocol's tables (and the capture printed beside them), and the device's server on one
// end of a socket pair with this test as the host on the other.
#include "devsim/machine.h"
#include "devsim/usbipserver.h"
#include "devsim/usbipwire.h"

#include <gtest/gtest.h>

#include <linux/usb/ch9.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using devsim::Answer;
using devsim::Request;

namespace usbip = devsim::usbip;

// Turns hex digits into a packet header of 48 bytes, written as twelve words in wire order:
// "00000d05" becomes 00 00 0d 05. Spaces may stand between bytes but not inside one. Too few
// digits fail the check at the end; digits beyond the header's size are not read.
usbip::Header headerOf(const std::string &hex)
{
    usbip::Header header{};
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < hex.size() && at < header.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        header[at++] = static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    EXPECT_EQ(at, header.size()) << hex;
    return header;
}

// The last six words of a header whose meaning ends after the sixth; together with six written
// words they make the full twelve.
const std::string Zeros6 = " 00000000 00000000 00000000 00000000 00000000 00000000";

// Captured from a wire: an interrupt IN submit and its answer.
TEST(UsbipWire, CapturedInterruptSubmitDecodesAndEncodesBack)
{
    // Word by word: command 1, sequence number 0xd05, device 0x1000f (bus 1, device 15), direction
    // in, endpoint 1, flags, length 0x40, start frame, packets, interval, and the 8 setup bytes.
    const usbip::Header bytes = headerOf("00000001 00000d05 0001000f 00000001 00000001 00000200 "
                                         "00000040 ffffffff 00000000 00000004 00000000 00000000");
    const usbip::Submit s = usbip::decodeSubmit(bytes);
    EXPECT_EQ(s.basic, (usbip::Basic{usbip::CmdSubmit, 0xd05, 0x1000f, usbip::In, 1}));
    EXPECT_EQ(s.transferFlags, 0x200u);
    EXPECT_EQ(s.transferBufferLength, 64);
    // The word ffffffff has to be read as signed.
    EXPECT_EQ(s.startFrame, -1);
    EXPECT_EQ(s.numberOfPackets, 0);
    EXPECT_EQ(s.interval, 4);
    // An interrupt transfer has no setup stage, so its eight bytes are zero on the wire.
    EXPECT_EQ(s.setup, devsim::Setup{});
    EXPECT_EQ(usbip::encode(s), bytes);
}

TEST(UsbipWire, CapturedSubmitResultDecodesAndEncodesBack)
{
    const usbip::Header bytes = headerOf("00000003 00000d05 00000000 00000000 00000000 00000000 "
                                         "00000040 ffffffff 00000000 00000000 00000000 00000000");
    const usbip::SubmitResult r = usbip::decodeSubmitResult(bytes);
    // A reply names its request by the sequence number alone; device, direction and endpoint are 0
    // in it, as they are in a Basic that leaves them out.
    EXPECT_EQ(r.basic, (usbip::Basic{usbip::RetSubmit, 0xd05}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.actualLength, 64);
    EXPECT_EQ(r.startFrame, -1);
    EXPECT_EQ(r.numberOfPackets, 0);
    EXPECT_EQ(r.errorCount, 0);
    EXPECT_EQ(usbip::encode(r), bytes);
}

// The debug device's own packets, field by field from the tables.
struct PacketCase
{
    const char *name;
    std::string hex;
    // Builds the case's packet, checks that the table's bytes decode to it and encodes it.
    usbip::Header (*encodeChecked)(const usbip::Header &table);
};

// GoogleTest finds this by its name and shows the case by it in messages, not as a dump of its
// bytes.
void PrintTo(const PacketCase &c, std::ostream *out)
{
    *out << c.name;
}

class UsbipPacket : public ::testing::TestWithParam<PacketCase>
{
};

TEST_P(UsbipPacket, EncodesToTheBytesOfTheTables)
{
    const usbip::Header expected = headerOf(GetParam().hex);
    const usbip::Header encoded = GetParam().encodeChecked(expected);
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(usbip::decodeBasic(expected).seqnum, usbip::decodeBasic(encoded).seqnum);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, UsbipPacket,
    ::testing::Values(
        // devsim::Setup C1 00 0000 0000 0100: wLength 256 little-endian in the last two bytes.
        PacketCase{"poll submit",
                   "00000001 00000012 00010002 00000001 00000000 00000200 "
                   "00000100 00000000 00000000 00000000 c1000000 00000001",
                   [](const usbip::Header &table) {
                       usbip::Submit s;
                       s.basic = {usbip::CmdSubmit, 0x12, 0x10002, usbip::In, 0};
                       s.transferFlags = 0x200;
                       s.transferBufferLength = devsim::PollRequest.length;
                       s.setup = devsim::PollRequest;
                       EXPECT_EQ(usbip::decodeSubmit(table), s);
                       return usbip::encode(s);
                   }},
        PacketCase{"key submit",
                   "00000001 00000013 00010002 00000000 00000000 00000000 "
                   "00000001 00000000 00000000 00000000 40000000 00000100",
                   [](const usbip::Header &table) {
                       usbip::Submit s;
                       s.basic = {usbip::CmdSubmit, 0x13, 0x10002, usbip::Out, 0};
                       s.transferBufferLength = devsim::KeyRequest.length;
                       s.setup = devsim::KeyRequest;
                       EXPECT_EQ(usbip::decodeSubmit(table), s);
                       return usbip::encode(s);
                   }},
        // -EPIPE is -32: ffffffe0.
        PacketCase{"stall", "00000003 00000007 00000000 00000000 00000000 ffffffe0" + Zeros6,
                   [](const usbip::Header &table) {
                       usbip::SubmitResult r;
                       r.basic = {usbip::RetSubmit, 7};
                       r.status = -EPIPE;
                       EXPECT_EQ(usbip::decodeSubmitResult(table), r);
                       return usbip::encode(r);
                   }},
        PacketCase{"unlink", "00000002 00000009 00010002 00000000 00000000 00000008" + Zeros6,
                   [](const usbip::Header &table) {
                       usbip::Unlink u;
                       u.basic = {usbip::CmdUnlink, 9, 0x10002};
                       u.unlinkSeqnum = 8;
                       EXPECT_EQ(usbip::decodeUnlink(table), u);
                       return usbip::encode(u);
                   }},
        // -ECONNRESET is -104: ffffff98.
        PacketCase{"unlinked", "00000004 00000009 00000000 00000000 00000000 ffffff98" + Zeros6,
                   [](const usbip::Header &table) {
                       usbip::UnlinkResult r;
                       r.basic = {usbip::RetUnlink, 9};
                       r.status = -ECONNRESET;
                       EXPECT_EQ(usbip::decodeUnlinkResult(table), r);
                       return usbip::encode(r);
                   }}),
    [](const auto &info) {
        std::string name = info.param.name;
        std::erase(name, ' ');
        return name;
    });

TEST(UsbipWire, SetupTravelsLittleEndian)
{
    // The three 16-bit values differ in their high and low bytes, so a swapped pair shows: 0x0302
    // must travel as 02 03 and 255 as FF 00. The words of the header around the setup are
    // big-endian.
    const devsim::Setup setup{0x80, 6, 0x0302, 0x0409, 255};
    const auto bytes = usbip::setupBytes(setup);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0x80, 6, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00}));
    EXPECT_EQ(usbip::setupOf(bytes.data()), setup);
}

// The host's side of the connection, as vhci-hcd speaks it.
class Host
{
public:
    // Takes the socket over and closes it when destroyed.
    explicit Host(int socket) : m_socket(socket) {}
    ~Host() { ::close(m_socket); }

    std::uint32_t submit(const devsim::Setup &setup, std::vector<std::uint8_t> out = {})
    {
        usbip::Submit s;
        const bool in = setup.requestType & USB_DIR_IN;
        s.basic = {usbip::CmdSubmit, ++m_seqnum, 0x10002, in ? usbip::In : usbip::Out, 0};
        s.transferBufferLength = setup.length;
        s.setup = setup;
        const usbip::Header header = usbip::encode(s);
        std::vector<std::uint8_t> packet(header.begin(), header.end());
        packet.insert(packet.end(), out.begin(), out.end());
        EXPECT_EQ(::send(m_socket, packet.data(), packet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(packet.size()));
        return m_seqnum;
    }

    // Takes the number of the request to cancel and returns the unlink's own, which is the one its
    // answer carries.
    std::uint32_t unlink(std::uint32_t seqnum)
    {
        usbip::Unlink u;
        u.basic = {usbip::CmdUnlink, ++m_seqnum, 0x10002};
        u.unlinkSeqnum = seqnum;
        const usbip::Header header = usbip::encode(u);
        EXPECT_EQ(::send(m_socket, header.data(), header.size(), MSG_NOSIGNAL), 48);
        return m_seqnum;
    }

    // The next packet's header, or none within the time (or at the end of the connection).
    std::optional<usbip::Header> next(std::chrono::milliseconds within = 2s)
    {
        usbip::Header header;
        if (!receive(header.data(), header.size(), within))
            return std::nullopt;
        return header;
    }

    // Reads the bytes that follow a header. A size of 0 succeeds at once without touching the
    // socket, so a failed request with no data needs no special case.
    std::vector<std::uint8_t> data(std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        EXPECT_TRUE(receive(bytes.data(), size, 2s));
        return bytes;
    }

    // A RET_SUBMIT with its IN data.
    std::pair<usbip::SubmitResult, std::vector<std::uint8_t>> result(bool in)
    {
        // The caller must say whether the request was an IN one, as the answer's header does not.
        // With the wrong value the data would stay in the stream and be read as the next header,
        // or the call would wait for bytes that never come.
        const auto header = next();
        if (!header) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        const usbip::SubmitResult r = usbip::decodeSubmitResult(*header);
        EXPECT_EQ(r.basic.command, usbip::RetSubmit);
        return {r,
                in ? data(static_cast<std::size_t>(r.actualLength)) : std::vector<std::uint8_t>{}};
    }

    // True only if the end of the connection is the next thing to arrive within two seconds. A
    // byte still waiting makes it false, so it also shows that no answer was sent before the
    // close.
    bool closed()
    {
        char byte;
        pollfd p{m_socket, POLLIN, 0};
        return ::poll(&p, 1, 2000) == 1 && ::recv(m_socket, &byte, 1, 0) == 0;
    }

private:
    // A stream may deliver a packet in pieces, so this goes on until size bytes are there. The
    // time applies to each wait, not to the whole. On a time-out, an error or the end of the
    // connection it returns false, and a part already read is lost.
    bool receive(std::uint8_t *bytes, std::size_t size, std::chrono::milliseconds within)
    {
        for (std::size_t got = 0; got < size;) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(within.count())) != 1)
                return false;
            const ssize_t n = ::recv(m_socket, bytes + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_socket;
    // Raised before use, so the first request has number 1. Submits and unlinks share the count,
    // which keeps their answers apart.
    std::uint32_t m_seqnum = 0;
};

std::string text(const std::vector<std::uint8_t> &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Gives each test a fresh device and server, with the host talking to the server over a socket
// pair. Tests steer the device directly, send requests through the host, and then compare the
// answer on the wire with the entry in the record.
class Server : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        host = std::make_unique<Host>(pair[0]);
        server = std::make_unique<devsim::UsbipServer>(pair[1], device, record);
    }

    // Needs at least one recorded request. It gives a copy of the entry as it stands now, so a
    // test calls it again after something that may change it.
    Request last() const { return record.requests().back(); }

    // For requests that get no answer: with nothing to read from the socket, the record is the one
    // sign that the server has taken them in.
    bool waitForEntries(std::size_t count)
    {
        return record.waitFor([count](const auto &log) { return log.size() >= count; }, 2s);
    }

    // Members are destroyed in reverse order, so the server goes first, while the record and the
    // device it works with still exist.
    std::shared_ptr<devsim::Device> device = std::make_shared<devsim::Device>();
    devsim::Record record;
    std::unique_ptr<Host> host;
    std::unique_ptr<devsim::UsbipServer> server;
};

TEST_F(Server, InSubmitIsAnsweredWithTheDataAndRecorded)
{
    server->setNumber(7);
    device->queueOutput("hello");
    const auto before = devsim::Clock::now();
    const std::uint32_t seqnum = host->submit(devsim::PollRequest);
    const auto [result, in] = host->result(true);
    // The answer must repeat the number submit returned.
    EXPECT_EQ(result.basic, (usbip::Basic{usbip::RetSubmit, seqnum}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.actualLength, 5);
    EXPECT_EQ(text(in), "hello");

    // No wait here: the entry must be there by the time the host has the answer.
    ASSERT_EQ(record.size(), 1u);
    const Request r = last();
    EXPECT_TRUE(r.is(devsim::PollRequest));
    EXPECT_EQ(r.device, 7);
    // The protocol carries neither a client's handle nor its time-out, so both stay 0 in the
    // record.
    EXPECT_EQ(r.handle, 0u);
    EXPECT_EQ(r.timeout, 0u);
    EXPECT_EQ(text(r.data), "hello");
    EXPECT_EQ(r.result, 5);
    // The request's time lies between the moment before the submit and its answer.
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, r.answered);
}

TEST_F(Server, OutSubmitBringsItsDataStageToTheDevice)
{
    device->setEcho(true);
    host->submit(devsim::KeyRequest, {'\r'});
    // The length of 1 in the answer counts the byte the device took; no data follows it, hence
    // false.
    const auto [result, in] = host->result(false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.actualLength, 1);
    EXPECT_EQ(device->keys(), "\r");
    EXPECT_EQ(text(last().data), "\r");
    EXPECT_EQ(last().result, 1);
    // The echo comes back in the next poll.
    host->submit(devsim::PollRequest);
    // The device echoes a carriage return as a carriage return and a line feed, so one key gives
    // two bytes.
    EXPECT_EQ(text(host->result(true).second), "\r\n");
}

// What the kernel's enumeration and a client's standard requests meet.
struct EndpointZeroCase
{
    const char *name;
    devsim::Setup setup;
    // A negative errno value, as on the wire, or 0.
    std::int32_t status;
    std::vector<std::uint8_t> in; // the first bytes of the answer
    // The full length of the answer, while in may list just its beginning.
    std::int32_t length;
};

void PrintTo(const EndpointZeroCase &c, std::ostream *out)
{
    *out << c.name;
}

// Server already is a test fixture, so only the parameter interface is added; TestWithParam would
// bring in the Test base a second time.
class EndpointZero : public Server, public ::testing::WithParamInterface<EndpointZeroCase>
{
};

TEST_P(EndpointZero, AnswersAsAConfiguredFullSpeedDevice)
{
    const EndpointZeroCase &c = GetParam();
    host->submit(c.setup);
    const auto [result, in] = host->result(c.setup.requestType & USB_DIR_IN);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.actualLength, c.length);
    ASSERT_GE(in.size(), c.in.size());
    EXPECT_EQ(std::vector<std::uint8_t>(in.begin(), in.begin() + static_cast<long>(c.in.size())),
              c.in);
    EXPECT_EQ(last().error, c.status ? -c.status : 0);
}

// An answer is as long as the request allows or as the device has, whichever is less: the 18 bytes
// of the configuration are cut to 9 for "config9" and come whole when 255 are asked for. The
// product string's 44 bytes are 2 of header and 21 characters of two bytes each.
INSTANTIATE_TEST_SUITE_P(
    Requests, EndpointZero,
    ::testing::Values(
        // The device descriptor asked for 64 bytes: all 18 of it, bMaxPacketSize0 64.
        EndpointZeroCase{"device64", {0x80, 6, 0x0100, 0, 64}, 0, {18, 1, 0x00, 0x02}, 18},
        EndpointZeroCase{"device18", {0x80, 6, 0x0100, 0, 18}, 0, {18, 1}, 18},
        // A full-speed device has no device qualifier.
        EndpointZeroCase{"qualifier", {0x80, 6, 0x0600, 0, 10}, -EPIPE, {}, 0},
        EndpointZeroCase{"config9", {0x80, 6, 0x0200, 0, 9}, 0, {9, 2, 18, 0, 1, 1}, 9},
        EndpointZeroCase{"config", {0x80, 6, 0x0200, 0, 255}, 0, {9, 2, 18, 0}, 18},
        EndpointZeroCase{"languages", {0x80, 6, 0x0300, 0, 255}, 0, {4, 3, 0x09, 0x04}, 4},
        EndpointZeroCase{"product", {0x80, 6, 0x0302, 0x0409, 255}, 0, {44, 3, 'P', 0}, 44},
        EndpointZeroCase{"setConfiguration", {0x00, 9, 1, 0, 0}, 0, {}, 0},
        EndpointZeroCase{"otherConfiguration", {0x00, 9, 2, 0, 0}, -EPIPE, {}, 0},
        EndpointZeroCase{"getStatus", {0x80, 0, 0, 0, 2}, 0, {0, 0}, 2},
        EndpointZeroCase{"interfaceStatus", {0x81, 0, 0, 0, 2}, 0, {0, 0}, 2},
        EndpointZeroCase{"setInterface", {0x01, 11, 0, 0, 0}, -EPIPE, {}, 0},
        EndpointZeroCase{"unknownVendor", {0xC1, 1, 0, 0, 256}, -EPIPE, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A stall must not use up the output: the text queued before it arrives with the next good poll.
TEST_F(Server, StalledPollFailsWithEpipeAndTheNextWorks)
{
    device->queueOutput("kept");
    device->setPollAnswer(Answer::Stall);
    host->submit(devsim::PollRequest);
    EXPECT_EQ(host->result(true).first.status, -EPIPE);
    EXPECT_EQ(last().result, -1);
    EXPECT_EQ(last().error, EPIPE);
    device->setPollAnswer(Answer::Normal);
    host->submit(devsim::PollRequest);
    EXPECT_EQ(text(host->result(true).second), "kept");
}

TEST_F(Server, UnlinkOfAPendingUrbGetsEconnresetAndNoSubmitResultEver)
{
    device->setPollAnswer(Answer::Silent);
    const std::uint32_t poll = host->submit(devsim::PollRequest);
    EXPECT_FALSE(host->next(300ms)) << "a silent device does not answer";
    // The later checks on the same entry mean something only if it is still open now.
    ASSERT_TRUE(last().pending());

    const std::uint32_t unlink = host->unlink(poll);
    const auto header = host->next();
    ASSERT_TRUE(header);
    const usbip::UnlinkResult r = usbip::decodeUnlinkResult(*header);
    // The number is the unlink's, while the record entry that ends with ECONNRESET is the poll's:
    // the unlink adds no entry of its own.
    EXPECT_EQ(r.basic, (usbip::Basic{usbip::RetUnlink, unlink}));
    EXPECT_EQ(r.status, -ECONNRESET);
    EXPECT_EQ(last().error, ECONNRESET);
    EXPECT_FALSE(last().pending());

    // The next answer on the connection is the next URB's, not the cancelled one's.
    device->setPollAnswer(Answer::Normal);
    device->queueOutput("x");
    const std::uint32_t next = host->submit(devsim::PollRequest);
    const auto [result, in] = host->result(true);
    // A late answer to the cancelled poll would arrive first and show its number here.
    EXPECT_EQ(result.basic.seqnum, next);
    EXPECT_EQ(text(in), "x");
}

TEST_F(Server, UnlinkOfAnAnsweredUrbGetsStatus0)
{
    const std::uint32_t poll = host->submit(devsim::PollRequest);
    // The device has no output, so the poll ends well with 0 bytes. Reading its answer first makes
    // sure the unlink comes too late.
    EXPECT_EQ(host->result(true).first.status, 0);
    const std::uint32_t unlink = host->unlink(poll);
    const auto header = host->next();
    ASSERT_TRUE(header);
    const usbip::UnlinkResult r = usbip::decodeUnlinkResult(*header);
    EXPECT_EQ(r.basic, (usbip::Basic{usbip::RetUnlink, unlink}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last().result, 0) << "the answered poll keeps its result";
}

// Endpoint 0 takes one transfer at a time: a key typed during a silent poll waits for it.
TEST_F(Server, UrbsBehindAHeldOneAreAnsweredOnceItIsUnlinked)
{
    device->setPollAnswer(Answer::Silent);
    const std::uint32_t poll = host->submit(devsim::PollRequest);
    const std::uint32_t key = host->submit(devsim::KeyRequest, {'a'});
    // The silence covers both requests: the key has no answer either, and the device has not seen
    // it.
    EXPECT_FALSE(host->next(300ms));
    EXPECT_EQ(device->keys(), "");
    // Both are recorded on arrival, even the one that waits its turn.
    ASSERT_TRUE(waitForEntries(2));

    host->unlink(poll);
    const auto unlinked = host->next();
    ASSERT_TRUE(unlinked);
    // The unlink's answer must come before that of the key which it lets through.
    EXPECT_EQ(usbip::decodeBasic(*unlinked).command, usbip::RetUnlink);
    const auto [result, in] = host->result(false);
    EXPECT_EQ(result.basic.seqnum, key);
    EXPECT_EQ(result.actualLength, 1);
    EXPECT_EQ(device->keys(), "a");
    const std::vector<Request> log = record.requests();
    // Entries keep the order of arrival, so the poll is first although both ended after the
    // unlink.
    EXPECT_EQ(log[0].error, ECONNRESET);
    EXPECT_EQ(log[1].result, 1);
}

TEST_F(Server, DisconnectClosesTheConnectionAndFailsThePendingUrbWithEshutdown)
{
    device->setPollAnswer(Answer::Silent);
    host->submit(devsim::PollRequest);
    // Without this wait the disconnect could come before the server has read the request, and
    // there would be no entry to check.
    ASSERT_TRUE(waitForEntries(1));
    const auto unplugged = devsim::Clock::now();
    server->disconnect();
    EXPECT_TRUE(host->closed());
    const Request r = last();
    EXPECT_FALSE(r.pending());
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.error, ESHUTDOWN);
    // The entry is closed by the disconnect, not at the time the request came.
    EXPECT_GE(r.answered, unplugged);
}

TEST_F(Server, RequestsBeforeTheNumberIsKnownGetItOnceItIs)
{
    host->submit({0x80, 6, 0x0100, 0, 64});
    host->result(true);
    EXPECT_EQ(last().device, 0);
    server->setNumber(5);
    // The same entry as two lines above: setting the number also fills it in for requests already
    // recorded.
    EXPECT_EQ(last().device, 5);
    host->submit(devsim::PollRequest);
    host->result(true);
    EXPECT_EQ(last().device, 5);
}

// A host controller's statuses on the wire: the URB fails with it, the device's bytes travel
// with it (vhci reads them into the URB, usbfs copies none out) and are lost to the device.
class StatusOnTheWire : public Server, public ::testing::WithParamInterface<int>
{
};

TEST_P(StatusOnTheWire, EndsTheUrbWithItAndTheNextAnswerIsTheDevicesNext)
{
    const int status = GetParam();
    // Four bytes a poll split the text into "lost" for the failing request and "kept" for the one
    // after it.
    device->setPollLimit(4);
    device->queueOutput("lostkept");
    device->injectFault(devsim::FaultTarget::Poll, devsim::failWith(status));
    host->submit(devsim::PollRequest);
    const auto [failed, sent] = host->result(true);
    EXPECT_EQ(failed.status, status);
    // A failed answer still brings its four bytes. They have to be read here, or they would be
    // taken for the start of the next header.
    EXPECT_EQ(text(sent), "lost");
    EXPECT_EQ(last().result, -1);
    EXPECT_EQ(last().error, -status);
    EXPECT_EQ(text(last().data), "lost");
    host->submit(devsim::PollRequest);
    const auto [next, in] = host->result(true);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(text(in), "kept");
    // Without a timing, an injected fault meets one request and is then used up.
    EXPECT_EQ(device->faultsMet(), 1);
}

INSTANTIATE_TEST_SUITE_P(HostController, StatusOnTheWire,
                         ::testing::ValuesIn(devsim::HostControllerStatuses), [](const auto &info) {
                             // Gives names such as EPROTO. The values must be negated errno codes
                             // that glibc knows: for others it returns a null pointer, from which
                             // no string can be built.
                             return std::string(strerrorname_np(-info.param));
                         });

TEST_F(Server, ShortAnswerBringsFewerBytesThanTheDeviceHad)
{
    device->queueOutput("0123456789");
    device->injectFault(devsim::FaultTarget::Poll, devsim::cutShort(3));
    host->submit(devsim::PollRequest);
    const auto [result, in] = host->result(true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(text(in), "012");
    EXPECT_EQ(last().result, 3);
    // The seven bytes cut off are gone and will not come with a later poll.
    EXPECT_EQ(device->queuedOutput(), 0u) << "the device sent them all";
}

TEST_F(Server, DropAtARequestClosesTheConnectionUnansweredAndKeepsTheOutput)
{
    device->queueOutput("kept");
    device->setAddress(1, 4, device->drops());
    // Waits for a key request, so the poll sent first is answered as usual.
    device->injectFault(devsim::FaultTarget::Key, devsim::dropConnection());
    host->submit(devsim::PollRequest);
    EXPECT_EQ(text(host->result(true).second), "kept");
    device->queueOutput("still");
    host->submit(devsim::KeyRequest, {'a'});
    EXPECT_TRUE(host->closed());
    EXPECT_TRUE(server->dropped());
    EXPECT_EQ(device->drops(), 1);
    EXPECT_FALSE(device->plugged());
    EXPECT_EQ(device->keys(), "");
    // The five bytes of "still", which no poll has fetched.
    EXPECT_EQ(device->queuedOutput(), 5u);
    EXPECT_EQ(last().error, ESHUTDOWN);
    EXPECT_FALSE(last().pending());
}

// When faults meet: after some requests pass, so many times, or every request of a storm.
TEST(DeviceFaults, MeetTheirTargetsRequestsInTurnAfterTimesAndForAStorm)
{
    devsim::Device device;
    // Asks the device directly, without server or socket, and tells whether a fault's status was
    // laid on the reply.
    const auto failed = [&device](const devsim::Setup &setup) {
        return device.control(setup, {}).fault.status != 0;
    };
    const devsim::Setup getDescriptor{0x80, 6, 0x0100, 0, 18};
    // Let one poll pass, then fail two. The storm queued next for the same target waits until
    // these are done, so the polls give: normal, EPROTO, EPROTO, then ETIME for as long as the
    // storm lasts.
    device.injectFault(devsim::FaultTarget::Poll, devsim::failWith(-EPROTO),
                       devsim::FaultTiming{1, 2, {}});
    device.injectFault(devsim::FaultTarget::Poll, devsim::failWith(-ETIME), devsim::storm(300ms));
    device.injectFault(devsim::FaultTarget::GetDescriptor, devsim::failWith(-EILSEQ));
    EXPECT_FALSE(failed(devsim::KeyRequest)) << "another target";
    EXPECT_FALSE(failed(devsim::PollRequest)) << "after 1";
    EXPECT_EQ(device.control(devsim::PollRequest, {}).fault.status, -EPROTO);
    EXPECT_EQ(device.control(devsim::PollRequest, {}).fault.status, -EPROTO);
    // The storm's 300 ms must count from the first request it meets, not from its injection;
    // otherwise the time measured from here could be shorter.
    const auto stormBegins = devsim::Clock::now();
    int stormed = 0;
    while (device.control(devsim::PollRequest, {}).fault.status == -ETIME) {
        ++stormed;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(devsim::Clock::now() - stormBegins, 300ms);
    // At 20 ms a round about 15 would fit in; asking for 5 leaves room for a slow machine.
    EXPECT_GE(stormed, 5);
    EXPECT_FALSE(failed(devsim::PollRequest)) << "the storm is over";
    EXPECT_TRUE(failed(getDescriptor));
    EXPECT_FALSE(failed(getDescriptor));
    // Two with EPROTO, the storm's own, and one for the descriptor. Requests that passed are not
    // counted.
    EXPECT_EQ(device.faultsMet(), 2 + stormed + 1);

    device.injectFault(devsim::FaultTarget::Poll, devsim::failWith(-EPROTO), devsim::times(5));
    // Five failures are still due at this point, so the next poll passes only if they are all
    // dropped.
    device.clearFaults();
    EXPECT_FALSE(failed(devsim::PollRequest));
}

// A status takes the place of a stall; a drop, of any answer: the device is not asked.
TEST(DeviceFaults, StatusReplacesAStallAndADropLeavesTheDeviceUnasked)
{
    devsim::Device device;
    device.setPollAnswer(Answer::Stall);
    device.injectFault(devsim::FaultTarget::Poll, devsim::failWith(-EOVERFLOW));
    const devsim::Reply stalled = device.control(devsim::PollRequest, {});
    // The reply no longer says stall, as the device would otherwise report two outcomes for one
    // request.
    EXPECT_EQ(stalled.answer, Answer::Normal);
    EXPECT_EQ(stalled.fault.status, -EOVERFLOW);
    device.setPollAnswer(Answer::Normal);
    device.setEcho(true);
    device.injectFault(devsim::FaultTarget::Key, devsim::dropConnection());
    const std::uint8_t key = 'k';
    EXPECT_TRUE(device.control(devsim::KeyRequest, std::span(&key, 1)).fault.drop);
    // With echo on, a key that reached the device would show both here and in the queued output.
    EXPECT_EQ(device.keys(), "");
    EXPECT_EQ(device.queuedOutput(), 0u);
}

TEST(Transport, NamesAndTheEnvironmentChooseIt)
{
    EXPECT_EQ(devsim::parseTransportKind("umockdev"), devsim::TransportKind::Umockdev);
    EXPECT_EQ(devsim::parseTransportKind("usbip"), devsim::TransportKind::Usbip);
    // Names are matched with their case.
    EXPECT_THROW(devsim::parseTransportKind("USBIP"), std::invalid_argument);
    const char *old = std::getenv("DEVSIM_TRANSPORT");
    // Copied before the loop, as changing the variable may overwrite or free the text getenv
    // points to.
    const std::string kept = old ? old : "";
    struct Case
    {
        const char *value; // null: unset
        // Empty where the value must be refused with an exception. An empty variable counts as an
        // unset one and gives the default, umockdev.
        std::optional<devsim::TransportKind> kind;
    };
    for (const Case &c :
         {Case{nullptr, devsim::TransportKind::Umockdev}, Case{"", devsim::TransportKind::Umockdev},
          Case{"umockdev", devsim::TransportKind::Umockdev},
          Case{"usbip", devsim::TransportKind::Usbip}, Case{"vhci", std::nullopt}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("DEVSIM_TRANSPORT", c.value, 1);
        else
            ::unsetenv("DEVSIM_TRANSPORT");
        if (c.kind) {
            EXPECT_EQ(devsim::defaultTransportKind(), *c.kind);
            continue;
        }
        try {
            devsim::defaultTransportKind();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(),
                         "DEVSIM_TRANSPORT: unknown transport \"vhci\" (umockdev or usbip)");
        }
    }
    // The old pointer serves just as a flag here, telling a variable that was unset from one that
    // was empty. Other tests in this process read the variable, so it must be put back.
    if (old)
        ::setenv("DEVSIM_TRANSPORT", kept.c_str(), 1);
    else
        ::unsetenv("DEVSIM_TRANSPORT");
}

TEST(Transport, UsbipSaysWhatItLacks)
{
    // The attach file in sysfs is there once the vhci-hcd module is loaded.
    const bool vhci = ::access("/sys/devices/platform/vhci_hcd.0/attach", F_OK) == 0;
    if (vhci && ::geteuid() == 0)
        GTEST_SKIP() << "vhci-hcd is there and this is root: the transport works here";
    try {
        devsim::Machine machine(devsim::TransportKind::Usbip);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &error) {
        const std::string what = error.what();
        // The message must name what is lacking: root if the module is loaded, otherwise the
        // module itself, even when the test runs as root.
        EXPECT_NE(what.find(vhci ? "needs root" : "vhci-hcd"), std::string::npos) << what;
    }
}

} // namespace

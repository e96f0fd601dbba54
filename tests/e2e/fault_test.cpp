// SPDX-License-Identifier: MIT
// Transfers that the bus spoils, as a host controller reports them, and a connection dropped
// at a chosen request: the terminal loses the device, searches and takes it again, showing
// the bytes of every good answer once and in order and nothing of a failed one.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"
#include "usb/debugchannel.h"

#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Lines of one width, each the device's answer to one poll, each told apart by its number.
constexpr int Lines = 24;
constexpr std::size_t LineLength = 12;

std::string line(int number)
{
    char text[LineLength + 1];
    std::snprintf(text, sizeof text, "line %03d ok\n", number);
    return text;
}

QByteArray asText(const Block &bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

class Faults : public TerminalTest
{
protected:
    // Status texts as the window shows them, one entry per change seen, until condition holds.
    bool watchStatus(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
    {
        if (seen.empty())
            seen.push_back(status());
        return waitUntil(
            [&] {
                if (status() != seen.back())
                    seen.push_back(status());
                return condition();
            },
            timeout);
    }

    std::vector<Request> devicePolls(const devsim::Device &device) const
    {
        return polls(requests(), device.number());
    }

    std::size_t answered(const devsim::Device &device) const
    {
        return blocksOf(devicePolls(device)).size();
    }

    // The log as the blocks of the good answers make it, pause separators aside.
    void expectTheGoodAnswersOnceAndInOrder(const devsim::Device &device)
    {
        EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller),
                  textOf(blocksOf(devicePolls(device))));
    }

    // What the program's own transfers returned, in order: its polls, where no key is typed.
    std::vector<int> pollResults() const
    {
        std::vector<int> results;
        for (const handlespy::Event &t : handlespy::eventsOf(handlespy::Event::Transfer, m_first))
            results.push_back(t.result);
        return results;
    }

    void SetUp() override
    {
        TerminalTest::SetUp();
        m_first = handlespy::eventCount();
    }

    std::vector<QString> seen;

private:
    std::size_t m_first = 0;
};

struct FaultCase
{
    std::string name;
    devsim::Fault fault;
    devsim::FaultTiming when;
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<FaultCase> transferFaults()
{
    std::vector<FaultCase> cases;
    for (const int status : devsim::HostControllerStatuses) {
        const std::string name = strerrorname_np(-status);
        cases.push_back({name + "Once", devsim::failWith(status), {}});
        cases.push_back({name + "Storm", devsim::failWith(status), devsim::storm(700ms)});
    }
    cases.push_back({"ShortAnswer", devsim::cutShort(5), {}});
    cases.push_back({"ShortAnswers", devsim::cutShort(1), devsim::times(3)});
    cases.push_back({"EmptyAnswer", devsim::cutShort(0), {}});
    return cases;
}

class TransferFault : public Faults, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(TransferFault, FailedAnswersAreLostAndTheGoodOnesShownOnceInOrder)
{
    const FaultCase &c = GetParam();
    if (!machine().capabilities().reportsTransferStatuses)
        GTEST_SKIP() << "this transport cannot report a transfer's status";
    const bool fails = c.fault.status != 0;
    auto device = plug();
    device->setPollLimit(LineLength);
    for (int number = 1; number <= Lines; ++number)
        device->queueOutput(line(number));
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] { return answered(*device) >= 2; }));
    device->injectFault(devsim::FaultTarget::Poll, c.fault, c.when);
    ASSERT_TRUE(watchStatus([&] { return device->faultsMet() > 0; }, 15s));
    ASSERT_TRUE(
        watchStatus([&] { return device->queuedOutput() == 0 && status() == Connected; }, 30s));
    ASSERT_TRUE(waitUntilDrained(*device));

    const std::vector<Request> p = devicePolls(*device);
    std::vector<Request> failed;
    std::ranges::copy_if(p, std::back_inserter(failed),
                         [](const Request &r) { return r.result < 0; });
    const int met = device->faultsMet();
    if (fails) {
        EXPECT_EQ(static_cast<int>(failed.size()), met);
        if (c.when.storm > 0ms) {
            EXPECT_GE(met, 2) << "a storm meets every poll while it lasts";
        } else {
            EXPECT_EQ(met, 1);
        }
        for (const Request &r : failed) {
            EXPECT_EQ(r.error, -c.fault.status) << devsim::describe(r);
            EXPECT_EQ(r.data.size(), LineLength) << "the failed answer carried a line";
            EXPECT_FALSE(form->Memo1->text().contains(asText(r.data)))
                << "shown from a failed answer: " << asText(r.data).toStdString();
        }
        // The program met a failure itself, once for each failed answer. Which number it
        // gets is the provider's: libusb 0.1.12 hands on the kernel's status, libusb-compat
        // maps most through libusb-1.0's errors (EPROTO to EIO, among others).
        EXPECT_EQ(std::ranges::count_if(pollResults(), [](int result) { return result < 0; }), met)
            << "the kernel's status was " << c.fault.status;
        // Each failure a search and a new handle; the status said so every time.
        EXPECT_EQ(seen.front(), Connected);
        EXPECT_EQ(seen.back(), Connected);
        EXPECT_NE(std::ranges::find(seen, NotConnected), seen.end());
        const handlespy::Lives handles = handleLives();
        EXPECT_EQ(handles.opens, met + 1);
        EXPECT_EQ(handles.closes, met);
    } else {
        EXPECT_TRUE(failed.empty());
        EXPECT_EQ(seen, std::vector<QString>{Connected}) << "a short answer is no failure";
        EXPECT_EQ(handleLives().opens, 1);
        const auto shortAnswers = std::ranges::count_if(
            p, [&](const Request &r) { return r.result == static_cast<long>(*c.fault.length); });
        EXPECT_GE(shortAnswers, met);
    }
    expectTheGoodAnswersOnceAndInOrder(*device);
    // Every line that arrived whole is there, each once.
    const QByteArray text = form->Memo1->text();
    int whole = 0;
    for (int number = 1; number <= Lines; ++number) {
        const QByteArray expected = QByteArray::fromStdString(line(number)).chopped(1) + "\r\n";
        const auto count = text.count(expected);
        EXPECT_LE(count, 1) << number;
        whole += static_cast<int>(count);
    }
    EXPECT_EQ(whole, Lines - met);
}

INSTANTIATE_TEST_SUITE_P(HostController, TransferFault, ::testing::ValuesIn(transferFaults()),
                         [](const auto &info) { return info.param.name; });

bool dropsConnections()
{
    return machine().capabilities().dropsConnections;
}

// Where the kernel's enumeration drops: the device descriptor, the configuration, a string (the
// kernel reads that one after it has the configuration, and goes on without it).
struct EnumerationDrop
{
    const char *name;
    int after; // GET_DESCRIPTOR requests that pass first
};

void PrintTo(const EnumerationDrop &c, std::ostream *out)
{
    *out << c.name;
}

class DropInEnumeration : public Faults, public ::testing::WithParamInterface<EnumerationDrop>
{
};

TEST_P(DropInEnumeration, LeavesNoDeviceShownAndTheNextPlugIsTaken)
{
    if (!dropsConnections())
        GTEST_SKIP() << "this transport has no enumeration on the wire to drop";
    auto device = plug();
    machine().unplug(*device);
    device->injectFault(devsim::FaultTarget::GetDescriptor, devsim::dropConnection(),
                        devsim::afterRequests(GetParam().after));
    device->queueOutput("plugged in again\r\n");
    start();
    machine().replug(device);
    ASSERT_FALSE(device->plugged());
    EXPECT_EQ(device->drops(), 1);
    // Whatever the kernel showed of it for a moment is gone (the plug returns once the kernel
    // is done with it), and so is every handle on it, a few searches on.
    const std::size_t searched = searches().size();
    ASSERT_TRUE(watchStatus(
        [&] {
            return searches().size() >= searched + 5 && status() == NotConnected &&
                   handleLives().open.empty();
        },
        15s));

    machine().replug(device);
    ASSERT_TRUE(device->plugged());
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller),
              "plugged in again\r\n");
}

INSTANTIATE_TEST_SUITE_P(Enumeration, DropInEnumeration,
                         ::testing::Values(EnumerationDrop{"AtTheDeviceDescriptor", 0},
                                           EnumerationDrop{"AtTheConfiguration", 5},
                                           EnumerationDrop{"AtAString", 8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Faults, DropAtTheFirstPollKeepsTheOutputForTheNextPlug)
{
    if (!dropsConnections())
        GTEST_SKIP() << "this transport has no connection to drop";
    auto device = plug();
    device->queueOutput("kept for the next plug\r\n");
    device->injectFault(devsim::FaultTarget::Poll, devsim::dropConnection());
    start();
    // The status says nothing of it: the handle's close tells that the poller met the drop.
    ASSERT_TRUE(
        watchStatus([&] { return device->drops() == 1 && handleLives().closes == 1; }, 15s));
    EXPECT_EQ(seen, std::vector<QString>{NotConnected}) << "lost before it ever answered";
    EXPECT_TRUE(form->Memo1->text().isEmpty());
    // Failed as a device that is gone (libusb 0.1.12 hands on the kernel's ESHUTDOWN,
    // libusb-compat its ENXIO).
    const std::vector<int> results = pollResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_LT(results.front(), 0);

    machine().replug(device);
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller),
              "kept for the next plug\r\n");
    const handlespy::Lives handles = handleLives();
    EXPECT_EQ(handles.opens, 2);
    EXPECT_EQ(handles.closes, 1);
}

// The key request is the GUI thread's own: it fails at once and is not repeated; the poller
// then finds the device gone.
TEST_F(Faults, DropAtAKeyRequestLosesTheKeyAndTheDevice)
{
    if (!dropsConnections())
        GTEST_SKIP() << "this transport has no connection to drop";
    auto device = plug();
    device->setEcho(true);
    start();
    ASSERT_NO_FATAL_FAILURE(showWithFocusOnTheLog());
    ASSERT_TRUE(waitForStatus(Connected));
    device->injectFault(devsim::FaultTarget::Key, devsim::dropConnection());
    const auto typed = Clock::now();
    QTest::keyClick(form->Memo1, 'a');
    EXPECT_LT(Clock::now() - typed, 4s) << "the key handler waited for the dropped request";
    ASSERT_TRUE(waitForStatus(NotConnected));
    EXPECT_EQ(device->drops(), 1);
    EXPECT_EQ(device->keys(), "");

    machine().replug(device);
    ASSERT_TRUE(waitForStatus(Connected));
    QTest::keyClick(form->Memo1, 'b');
    ASSERT_TRUE(waitUntil([&] { return device->keys() == "b"; }));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller), "b");
}

} // namespace
} // namespace e2e

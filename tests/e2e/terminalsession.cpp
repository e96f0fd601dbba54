// SPDX-License-Identifier: MIT
#include "terminalsession.h"

#include "logview/logview.h"
#include "platform/statusbar.h"
#include "terminal/usbthread.h"

#include <QApplication>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {
namespace {

devsim::Machine *theMachine = nullptr;

// The machine exists before the first window calls usb_init. A first window, shown and
// destroyed at once, lets Qt open what it opens once per process before any test takes stock
// of the descriptors.
class MachineEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        theMachine = new devsim::Machine;
        FormPtr<TForm1> form = createForm<TForm1>();
        form->showCentred();
        QTest::qWait(200);
    }

    void TearDown() override
    {
        delete theMachine;
        theMachine = nullptr;
    }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

} // namespace

devsim::Machine &machine()
{
    return *theMachine;
}

namespace {

// What a descriptor's link names, as a leak of ours would show it; null for what Qt and GLib
// hold per thread: event descriptors (anon_inode:[eventfd], anon_inode:[eventpoll], ...) and
// pipes.
const char *kindOf(const std::string &target)
{
    if (target.starts_with("socket:"))
        return "socket";
    if (!target.starts_with('/'))
        return nullptr;
    // umockdev's preload opens a node's file in its testbed; the kernel's nodes are the real
    // ones. Either stays listed, with " (deleted)" after it, once the device is unplugged.
    const std::string testbed = machine().rootDir();
    if (target.starts_with("/dev/bus/usb/") ||
        (!testbed.empty() && target.starts_with(testbed + "/dev/")))
        return "device node";
    return "file";
}

} // namespace

Descriptors openDescriptors()
{
    Descriptors open;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Empty for one closed since the listing began.
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!target.empty() && kindOf(target))
            open.insert(std::move(target));
    }
    return open;
}

std::string leftOpen(const Descriptors &before, const Descriptors &now)
{
    std::vector<std::string> left;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(left));
    // A file removed while open is the same descriptor still: ctest's log, which the test
    // inherits, is written anew by any ctest run in the build meanwhile (the rule test of the
    // time-outs runs one).
    Descriptors removed = before;
    constexpr std::string_view Deleted = " (deleted)";
    std::string named;
    for (const std::string &target : left) {
        const std::string_view kind = kindOf(target);
        if (kind == "file" && target.ends_with(Deleted)) {
            const auto was = removed.find(target.substr(0, target.size() - Deleted.size()));
            if (was != removed.end()) {
                removed.erase(was);
                continue;
            }
        }
        named += std::string(kind) + " " + target + "\n";
    }
    return named;
}

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

QString boardOf(const devsim::Device &device)
{
    const auto threeDigits = [](int n) { return QStringLiteral("%1").arg(n, 3, 10, QChar('0')); };
    return TUSBThread::boardText(threeDigits(device.bus()), threeDigits(device.number()));
}

std::vector<Request> onNode(const std::vector<Request> &requests, int device)
{
    std::vector<Request> found;
    for (const Request &r : requests)
        if (r.device == device)
            found.push_back(r);
    return found;
}

std::vector<Request> polls(const std::vector<Request> &requests, int device)
{
    std::vector<Request> found;
    for (const Request &r : requests)
        if (r.device == device && r.is(devsim::PollRequest))
            found.push_back(r);
    return found;
}

void TerminalTest::SetUp()
{
    m_firstRequest = machine().requestCount();
    m_firstHandleEvent = handlespy::eventCount();
    m_descriptors = openDescriptors();
}

void TerminalTest::TearDown()
{
    form.reset();
    for (const auto &device : m_devices) {
        EXPECT_TRUE(machine().holders(*device).empty()) << device->node();
        machine().unplug(*device);
    }
    const handlespy::Lives handles = handleLives();
    EXPECT_TRUE(handles.open.empty()) << handles.open.size() << " handles never closed";
    EXPECT_TRUE(handles.faults.empty()) << handles.faults.front();
    EXPECT_EQ(handles.opens, handles.closes);
    if (checkDescriptors) {
        // The devices' ends run in this process (the testbed's node connections, the USB/IP
        // sockets): they close on their own threads, a moment after ours.
        // What closed since the start is no leak: it may have been such a moment.
        std::string left;
        waitUntil(
            [&] {
                left = leftOpen(m_descriptors, openDescriptors());
                return left.empty();
            },
            5s);
        EXPECT_TRUE(left.empty()) << "left open since the test began:\n" << left;
    }
}

std::shared_ptr<devsim::Device> TerminalTest::plug()
{
    m_devices.push_back(machine().plug());
    return m_devices.back();
}

void TerminalTest::start()
{
    form = createForm<TForm1>();
}

void TerminalTest::showWithFocusOnTheLog()
{
    form->showCentred();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->Memo1->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == form->Memo1; }));
}

QString TerminalTest::status() const
{
    return form->StatusBar1->panelText();
}

std::vector<QString> TerminalTest::statusChanges(std::size_t count,
                                                 std::chrono::milliseconds timeout)
{
    std::vector<QString> seen{status()};
    waitUntil(
        [&] {
            if (status() != seen.back())
                seen.push_back(status());
            return seen.size() > count;
        },
        timeout);
    return seen;
}

bool TerminalTest::waitUntil(const std::function<bool()> &condition,
                             std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

bool TerminalTest::waitForStatus(const QString &text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return status() == text; }, timeout);
}

bool TerminalTest::waitUntilDrained(const devsim::Device &device, std::chrono::milliseconds timeout)
{
    std::size_t seen = m_firstRequest;
    bool emptyAnswer = false;
    return waitUntil(
        [&] {
            // Read first: every poll that took output is then in the record already.
            const bool drained = device.queuedOutput() == 0;
            // Only the new part of the record: it grows with every poll.
            for (const Request &r : machine().requests(seen)) {
                if (r.pending())
                    return false;
                ++seen;
                if (r.device == device.number() && r.is(devsim::PollRequest))
                    emptyAnswer = r.result == 0;
            }
            return drained && emptyAnswer;
        },
        timeout);
}

std::vector<Request> TerminalTest::requests() const
{
    return machine().requests(m_firstRequest);
}

std::vector<handlespy::Event> TerminalTest::searches() const
{
    return handlespy::eventsOf(handlespy::Event::Search, m_firstHandleEvent);
}

std::vector<handlespy::Event> TerminalTest::opens() const
{
    return handlespy::eventsOf(handlespy::Event::Open, m_firstHandleEvent);
}

handlespy::Lives TerminalTest::handleLives() const
{
    return handlespy::lives(m_firstHandleEvent);
}

} // namespace e2e

// SPDX-License-Identifier: MIT
// A device the user may not use: its node gives the terminal no read-write open (no udev rule
// yet, no ACL from logind). It must never show as connected, and it is taken as soon as the
// user gains access, without a restart.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace e2e {
namespace {

// Capabilities belong to a thread, and a new thread starts with its creator's. A poller
// created while this thread cannot override file modes checks them for its whole life, as a
// user's would, while this thread keeps its own rights for the testbed.
class PollerWithoutModeOverride
{
public:
    PollerWithoutModeOverride() { m_dropped = setModeOverride(false); }
    ~PollerWithoutModeOverride()
    {
        if (m_dropped)
            setModeOverride(true);
    }
    PollerWithoutModeOverride(const PollerWithoutModeOverride &) = delete;
    PollerWithoutModeOverride &operator=(const PollerWithoutModeOverride &) = delete;

private:
    // True when the effective set changed.
    static bool setModeOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const __u32 bit = 1u << CAP_DAC_OVERRIDE;
        if (((data[0].effective & bit) != 0) == on)
            return false;
        data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool m_dropped = false;
};

struct Refusal
{
    const char *name;
    mode_t mode; // of the device's node; root owns it
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

class Access : public TerminalTest, public ::testing::WithParamInterface<Refusal>
{
protected:
    void TearDown() override
    {
        for (const std::string &file : m_changed)
            ::chmod(file.c_str(), 0644);
        TerminalTest::TearDown();
    }

    void setMode(const devsim::Device &device, mode_t mode)
    {
        const std::string file = machine().rootDir() + device.node();
        ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
        m_changed.push_back(file);
    }

private:
    std::vector<std::string> m_changed;
};

TEST_P(Access, NodeWithoutReadWriteAccessIsNeverShownAndTakenOnceAccessIsGiven)
{
    checkDescriptors = false; // umockdev's preload leaks one per refused open
    auto device = plug();
    device->queueOutput("granted\r\n");
    setMode(*device, GetParam().mode);
    {
        const PollerWithoutModeOverride userRights;
        start();
    }
    // Some ten searches that find the device and may not open it: umockdev's preload, which
    // leaks a descriptor per refused open, has room for a few dozen.
    std::vector<QString> seen;
    waitUntil(
        [&] {
            if (seen.empty() || status() != seen.back())
                seen.push_back(status());
            return false;
        },
        600ms);
    EXPECT_EQ(seen, std::vector<QString>{NotConnected});
    EXPECT_TRUE(polls(requests(), device->number()).empty());
    // (The node itself is opened now and then: the rescans read its descriptors.)
    EXPECT_EQ(handleLives().opens, 0) << "no handle for a node that gives no read-write open";

    // What logind's ACL or the udev rule gives the user.
    setMode(*device, 0664);
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), '_'), "granted\r\n");
    EXPECT_EQ(machine().openCount(*device, ::getpid()), 1);
    EXPECT_EQ(handleLives().opens, 1);
}

// Read-only: Debian's libusb 0.1 falls back to a read-only open, on which usbfs refuses every
// transfer. None: no open at all, where it still hands out a handle.
INSTANTIATE_TEST_SUITE_P(Refusals, Access,
                         ::testing::Values(Refusal{"ReadOnly", 0444}, Refusal{"None", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

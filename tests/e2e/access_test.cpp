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
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr uid_t Nobody = 65534;

// Credentials belong to a thread, and a new thread starts with its creator's: a poller created
// while this thread has a user's rights keeps them for its whole life, while this thread gets
// its own back for the machine. The calls go straight to the kernel, as glibc would change the
// whole process.
class PollerRights
{
public:
    enum Kind
    {
        RootWithoutModeOverride, // root, but file modes hold: the owner's bits apply
        NobodyUser,              // another user: the node's other bits and its ACL apply
    };

    explicit PollerRights(Kind kind) : m_kind(kind)
    {
        if (kind == RootWithoutModeOverride)
            m_changed = setModeOverride(false);
        else
            m_changed = ::syscall(SYS_setresuid, Nobody, Nobody, 0) == 0;
    }
    ~PollerRights()
    {
        if (!m_changed)
            return;
        if (m_kind == RootWithoutModeOverride)
            setModeOverride(true);
        else
            ::syscall(SYS_setresuid, 0, 0, 0);
    }
    PollerRights(const PollerRights &) = delete;
    PollerRights &operator=(const PollerRights &) = delete;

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

    Kind m_kind;
    bool m_changed = false;
};

// Read and write for one more user, as logind's ACL for the seat's user: the access ACL in the
// kernel's form (version 2, entries sorted by tag). Tags and the "no id" mark as in
// <linux/posix_acl.h>.
bool grantReadWrite(const std::string &file, uid_t user)
{
    struct Entry
    {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t NoId = ~0u;
    const Entry entries[] = {
        {0x01, 6, NoId}, {0x02, 6, user}, {0x04, 0, NoId}, {0x10, 6, NoId}, {0x20, 0, NoId}};
    std::vector<char> acl(4 + sizeof entries);
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    std::memcpy(acl.data() + 4, entries, sizeof entries);
    return ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

struct Refusal
{
    const char *name;
    PollerRights::Kind rights;
    mode_t mode; // of the device's node; root owns it
    bool byAcl;  // access given by an ACL for the poller's user, else by the mode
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

    std::string nodeFile(const devsim::Device &device) const
    {
        return machine().rootDir() + device.node();
    }

    void setMode(const devsim::Device &device, mode_t mode)
    {
        ASSERT_EQ(::chmod(nodeFile(device).c_str(), mode), 0) << nodeFile(device);
        m_changed.push_back(nodeFile(device));
    }

private:
    std::vector<std::string> m_changed;
};

TEST_P(Access, NodeWithoutReadWriteAccessIsNeverShownAndTakenOnceAccessIsGiven)
{
    const Refusal refusal = GetParam();
    // An emulation's nodes are this process's files, out of another user's reach.
    if (refusal.rights == PollerRights::NobodyUser && !machine().capabilities().nodesForEveryUser)
        GTEST_SKIP() << "another user's poller needs the kernel's own device nodes";
    checkDescriptors = !machine().capabilities().refusedOpensCostDescriptors;
    auto device = plug();
    device->queueOutput("granted\r\n");
    setMode(*device, refusal.mode);
    {
        const PollerRights userRights(refusal.rights);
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
    if (refusal.byAcl)
        ASSERT_TRUE(grantReadWrite(nodeFile(*device), Nobody)) << std::strerror(errno);
    else
        setMode(*device, 0664);
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller), "granted\r\n");
    EXPECT_EQ(machine().openCount(*device, ::getpid()), NodeDescriptorsWhileConnected);
    EXPECT_EQ(handleLives().opens, 1);
}

// Read-only: Debian's libusb 0.1 falls back to a read-only open, on which usbfs refuses every
// transfer. None: no open at all, where it still hands out a handle. WithoutAcl: the node as
// udev makes it without our rule (crw-rw-r--), for a user who is not logged in at the seat.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Access,
    ::testing::Values(Refusal{"ReadOnly", PollerRights::RootWithoutModeOverride, 0444, false},
                      Refusal{"None", PollerRights::RootWithoutModeOverride, 0, false},
                      Refusal{"WithoutAcl", PollerRights::NobodyUser, 0644, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

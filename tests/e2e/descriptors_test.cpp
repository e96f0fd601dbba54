// SPDX-License-Identifier: MIT
// The fixture's descriptor check itself: what a leak of ours would leave open is named, what Qt
// and GLib keep for each of their threads is not, so that their pools cannot fail a test while
// a leaked handle or socket still does.
#include "terminalsession.h"

#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// What a case opened: how the check names it (nothing, where it must not see it), the
// descriptors it holds (none where Qt holds them), and how to close it again.
struct Opened
{
    std::vector<std::string> named;
    std::vector<int> descriptors;
    std::function<void()> close;
};

struct Leak
{
    const char *name;
    std::function<Opened(const devsim::Device &)> open;
};

void PrintTo(const Leak &leak, std::ostream *out)
{
    *out << leak.name;
}

Opened holding(std::vector<std::string> named, std::vector<int> descriptors)
{
    return {std::move(named), descriptors, [descriptors] {
                for (const int fd : descriptors)
                    ::close(fd);
            }};
}

std::string socketLine(int fd)
{
    struct stat status = {};
    ::fstat(fd, &status);
    return "socket socket:[" + std::to_string(status.st_ino) + "]\n";
}

Opened deviceNode(const devsim::Device &device)
{
    const int fd = ::open(device.node().c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << device.node();
    return holding({"device node " + machine().rootDir() + device.node() + "\n"}, {fd});
}

Opened socketPair(const devsim::Device &)
{
    int pair[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    return holding({socketLine(pair[0]), socketLine(pair[1])}, {pair[0], pair[1]});
}

Opened file(const devsim::Device &)
{
    std::string path = std::filesystem::canonical(::testing::TempDir()) / "leakXXXXXX";
    const int fd = ::mkstemp(path.data());
    EXPECT_GE(fd, 0) << path;
    ::unlink(path.c_str());
    return holding({"file " + path + " (deleted)\n"}, {fd});
}

Opened eventDescriptor(const devsim::Device &)
{
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    return holding({}, {fd});
}

Opened pipeEnds(const devsim::Device &)
{
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return holding({}, {ends[0], ends[1]});
}

// What each thread of Qt's pools brings: an event loop of its own.
Opened qtThread(const devsim::Device &)
{
    const auto thread = std::make_shared<QThread>();
    thread->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread->eventDispatcher() != nullptr; }));
    return {{}, {}, [thread] {
                thread->quit();
                thread->wait();
            }};
}

class DescriptorCheck : public TerminalTest, public ::testing::WithParamInterface<Leak>
{
};

TEST_P(DescriptorCheck, NamesWhatALeakOfOursWouldLeaveOpenAndNothingElse)
{
    const auto device = plug();
    const Descriptors before = openDescriptors();
    const Opened opened = GetParam().open(*device);
    // By the case's own descriptors: the process's count moves with the libusb provider's
    // threads, which open and close files of their own meanwhile.
    for (const int fd : opened.descriptors)
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the case did not open descriptor " << fd;
    const std::string left = leftOpen(before, openDescriptors());
    // On umockdev a node's open brings the preload's connection to the testbed along.
    EXPECT_EQ(left.empty(), opened.named.empty()) << left;
    for (const std::string &line : opened.named)
        EXPECT_NE(left.find(line), std::string::npos) << line << "not in:\n" << left;
    opened.close();
}

INSTANTIATE_TEST_SUITE_P(Leaks, DescriptorCheck,
                         ::testing::Values(Leak{"DeviceNode", deviceNode},
                                           Leak{"SocketPair", socketPair}, Leak{"File", file},
                                           Leak{"EventDescriptor", eventDescriptor},
                                           Leak{"Pipe", pipeEnds}, Leak{"QtThread", qtThread}),
                         [](const auto &info) { return std::string(info.param.name); });

// As ctest's log is to a test: open before it began, written anew by another ctest meanwhile.
TEST(DescriptorCheckOfFiles, AFileOpenAtTheStartAndRemovedSinceIsNoLeak)
{
    std::string path = std::filesystem::canonical(::testing::TempDir()) / "inheritedXXXXXX";
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0) << path;
    const Descriptors before = openDescriptors();
    ::unlink(path.c_str());
    EXPECT_EQ(leftOpen(before, openDescriptors()), "");
    ::close(fd);
}

} // namespace
} // namespace e2e

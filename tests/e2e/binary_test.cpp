// SPDX-License-Identifier: MIT
// The built terminal as a user runs it: inside the devsim command (on the transport that
// DEVSIM_TRANSPORT names), on a real X server (this test runs under xvfb-run), its window
// closed as a window manager closes it.
#include "devsim/request.h"
#include "devsim/transport.h"
#include "usb/debugchannel.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char *const Title = "Perlatix Debug Terminal";

pid_t spawn(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The exit status, or -1 if the process did not exit normally.
int exitStatus(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string statLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    return text;
}

// Fields after the command name, which may hold spaces: state, then the parent's pid.
bool parse(const std::string &stat, char &state, pid_t &parent)
{
    const auto end = stat.rfind(')');
    return end != std::string::npos &&
           std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2;
}

pid_t childOf(pid_t parent, std::chrono::milliseconds timeout)
{
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            char state = 0;
            pid_t ppid = 0;
            if (parse(statLine(std::stoi(name)), state, ppid) && ppid == parent)
                return std::stoi(name);
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Ended: gone, or a zombie that its parent has not reaped yet.
bool ended(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    return !parse(statLine(pid), state, parent) || state == 'Z';
}

Clock::time_point endOf(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!ended(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return Clock::now();
}

// Whether pid holds a device's node open, seen from outside through its descriptors: a
// node under /dev/bus/usb (umockdev's in its testbed) but a root hub's, which is number 001 on
// every bus and which each search opens for a moment.
bool holdsADevice(pid_t pid)
{
    static const std::regex node(R"(/dev/bus/usb/\d{3}/(\d{3})$)");
    std::error_code error;
    const auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    std::smatch m;
    for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error);
        if (std::regex_search(target, m, node) && m[1] != "001")
            return true;
    }
    return false;
}

bool waitUntilHeld(pid_t pid, std::chrono::milliseconds timeout)
{
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
        if (holdsADevice(pid))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Sends the close as a window manager does; returns when it has been sent.
bool closeWindow()
{
    const pid_t closer = spawn({CLOSE_TOOL, Title, "30"});
    return closer > 0 && exitStatus(closer) == 0;
}

Clock::time_point fromRecord(const std::string &nanoseconds)
{
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(nanoseconds)));
}

struct Poll
{
    Clock::time_point sent, answered;
};

// The device's polls that timed out, from the devsim record, as the transport records them:
// with their own time-out or without, timed out there or cancelled by the kernel.
std::vector<Poll> timedOutPolls(const std::string &file)
{
    const devsim::Capabilities offers = devsim::capabilitiesOf(devsim::defaultTransportKind());
    const std::uint32_t timeout = offers.recordsTimeouts ? USBTimeout.count() : 0;
    const std::regex line(R"(^(\d+) \d{3} h\d+ )" +
                          devsim::describeControl(devsim::PollRequest, timeout) + " -> -1 " +
                          strerrorname_np(offers.timedOutError) + R"( @(\d+)$)");
    std::vector<Poll> found;
    std::ifstream in(file);
    std::smatch m;
    for (std::string text; std::getline(in, text);)
        if (std::regex_match(text, m, line))
            found.push_back({fromRecord(m[1]), fromRecord(m[2])});
    return found;
}

TEST(Binary, ClosingDuringASilentPollWaitsForItsTimeOutAndExits0)
{
    const std::string record = ::testing::TempDir() + "e2e-silent-record.txt";
    std::remove(record.c_str());
    const pid_t devsim =
        spawn({DEVSIM, "--scenario", "silent", "--record", record, "--", TERMINAL});
    ASSERT_GT(devsim, 0);
    const pid_t terminal = childOf(devsim, 10s);
    ASSERT_GT(terminal, 0);
    ASSERT_TRUE(waitUntilHeld(terminal, 20s));
    // Well inside the first poll, which waits its time-out for the silent device.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(closeWindow());
    const auto closed = Clock::now();
    const auto end = endOf(terminal, 15s);
    EXPECT_EQ(exitStatus(devsim), 0) << "the terminal's exit status, passed on by devsim";

    // Room for a slow exit on a loaded machine, short of another poll's time-out after this
    // one (which would end 4 s + USBTimeout after the close).
    EXPECT_LT(end - closed, USBTimeout + 2500ms);
    const std::vector<Poll> timedOut = timedOutPolls(record);
    ASSERT_FALSE(timedOut.empty()) << "no timed-out poll in " << record;
    const Poll &waited = timedOut.back();
    EXPECT_LT(waited.sent, closed) << "the close came during that poll";
    EXPECT_GE(waited.answered - waited.sent, USBTimeout - 100ms);
    EXPECT_GE(end, waited.answered) << "the shutdown waited for the poll's time-out";
}

TEST(Binary, ClosingExitsWith0WithinACycle)
{
    for (const char *scenario : {"demo", "none", "stall", "replug"}) {
        SCOPED_TRACE(scenario);
        const pid_t devsim = spawn({DEVSIM, "--scenario", scenario, "--", TERMINAL});
        ASSERT_GT(devsim, 0);
        const pid_t terminal = childOf(devsim, 10s);
        ASSERT_GT(terminal, 0);
        // Let it find the device (or search for it a while) first.
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(closeWindow());
        const auto closed = Clock::now();
        const auto end = endOf(terminal, 15s);
        EXPECT_EQ(exitStatus(devsim), 0);
        // A cycle is the poller's wait and a transfer the device answers at once; the rest is
        // for load.
        EXPECT_LT(end - closed, 2s);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// The devsim command: a real client run inside it, its exit status and its wire record. The
// command takes its transport from DEVSIM_TRANSPORT, as this test does.
#include "devsim/request.h"
#include "devsim/transport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome
{
    int status = -1; // exit status, or -1 if it did not exit
    std::string out; // what it wrote to stdout
};

// Runs arguments[0], a path that is not looked up in PATH, and collects its stdout through a pipe
// until the end. The vector is taken by value because argv needs pointers to writable characters,
// which must stay in place until the spawn.
Outcome run(std::vector<std::string> arguments)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. When it is not 0 there is no child,
    // so the wait below is skipped and status stays -1.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    Outcome result;
    char buffer[4096];
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // waiting first would then hang both. The end is seen only because the parent's own write end
    // is closed by now.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    if (error == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

TEST(DevsimCommand, DemoClientSeesTheBootLogAndItsOwnKeysEchoed)
{
    const Outcome r = run({DEVSIM_COMMAND, "--scenario", "demo", "--", POLLCLIENT, "30", "hi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Perlatix debug firmware"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hi"), std::string::npos) << r.out;
}

TEST(DevsimCommand, ExitsWithTheProgramsStatus)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
    };
    // Statuses 5 and 3 are the program's own, passed through. A stalled poll does not change the
    // client's status, so that row gives 0. Status 2 stands for a command line devsim refuses,
    // such as one without "--", and 1 for a program that cannot be started.
    const Case cases[] = {
        {{DEVSIM_COMMAND, "--scenario", "none", "--", "/bin/sh", "-c", "exit 5"}, 5},
        {{DEVSIM_COMMAND, "--scenario", "none", "--", POLLCLIENT, "1"}, 3}, // no device
        {{DEVSIM_COMMAND, "--scenario", "stall", "--", POLLCLIENT, "1"}, 0},
        {{DEVSIM_COMMAND, "--scenario", "nosuch", "--", "/bin/true"}, 2},
        {{DEVSIM_COMMAND, "--transport", "nosuch", "--", "/bin/true"}, 2},
        {{DEVSIM_COMMAND, "--", "/no/such/program"}, 1},
        {{DEVSIM_COMMAND, "/bin/true"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(run(c.arguments).status, c.status);
    }
}

TEST(DevsimCommand, RecordHoldsTheClientsPollRequests)
{
    const std::string file = ::testing::TempDir() + "devsim-record.txt";
    // A record left by an earlier run must not add to the count.
    std::remove(file.c_str());
    const Outcome r =
        run({DEVSIM_COMMAND, "--scenario", "demo", "--record", file, "--", POLLCLIENT, "4"});
    EXPECT_EQ(r.status, 0);
    std::ifstream in(file);
    std::stringstream record;
    record << in.rdbuf();
    // With the client's own time-out, where the record sees it.
    const bool timeouts = devsim::capabilitiesOf(devsim::defaultTransportKind()).recordsTimeouts;
    // The spaces on both sides keep the description from matching inside a longer word. Where the
    // transport does not record time-outs, the description is made with 0.
    const std::string poll =
        ' ' + devsim::describeControl(devsim::PollRequest, timeouts ? USBTimeout.count() : 0) + ' ';
    std::size_t polls = 0;
    // Moving on by one character after a match is enough to find the next one and not the same
    // again.
    for (std::size_t at = 0; (at = record.str().find(poll, at)) != std::string::npos; ++at)
        ++polls;
    // The client was told to poll 4 times and given no keys.
    EXPECT_EQ(polls, 4u) << record.str();
}

} // namespace

// SPDX-License-Identifier: MIT
// devsim [--transport umockdev|usbip] [--scenario NAME] [--record FILE] -- PROGRAM [ARGS...]
// Runs PROGRAM on a machine with the simulated debug device, keeps the device going while it
// runs and exits with its exit status (128 + signal if it was killed). The transport defaults
// to DEVSIM_TRANSPORT, else umockdev.
#include "machine.h"
#include "scenarios.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a program against simulated devices and passes its exit status on. main() parses the
// options up to "--", builds the machine and lets the scenario plug its devices in before it
// spawns the program, so the program finds them at its start. The scenario's activity then runs on
// its own thread until the program has ended. The process id kept here is shared with the signal
// handler, hence its type.
volatile std::sig_atomic_t child = 0;

// Ctrl+C and friends go to the program; devsim ends when it ends and cleans up.
void forward(int signal)
{
    // Before the spawn the id is 0, and kill() with 0 would signal devsim's whole process group.
    if (child > 0)
        ::kill(child, signal);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: devsim [--transport umockdev|usbip] [--scenario %s] [--record FILE] "
                 "-- PROGRAM [ARGS...]\n",
                 devsim::scenarioNames().c_str());
    return 2;
}

pid_t spawn(char **program, const std::vector<std::string> &environment)
{
    std::vector<char *> envp;
    for (const std::string &variable : environment)
        envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp() returns the error number instead of setting errno, and searches PATH for a
    // name without a slash.
    const int error = ::posix_spawnp(&pid, program[0], nullptr, nullptr, program, envp.data());
    if (error != 0)
        throw std::runtime_error(std::string("cannot run ") + program[0] + ": " +
                                 std::strerror(error));
    return pid;
}

int exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A program killed by SIGTERM (15) gives 143.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string scenarioName = "demo";
    std::string recordFile;
    std::string transportName;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--scenario") == 0 && hasValue)
            scenarioName = argv[++i];
        else if (std::strcmp(argv[i], "--record") == 0 && hasValue)
            recordFile = argv[++i];
        else if (std::strcmp(argv[i], "--transport") == 0 && hasValue)
            transportName = argv[++i];
        else
            return usage();
    }
    // The loop stops at "--" or at argc, so this catches both a missing "--" and one with no
    // program after it.
    if (i + 1 >= argc)
        return usage();
    const auto scenario = devsim::findScenario(scenarioName);
    if (!scenario)
        return usage();
    devsim::TransportKind kind;
    try {
        kind = transportName.empty() ? devsim::defaultTransportKind()
                                     : devsim::parseTransportKind(transportName);
    } catch (const std::invalid_argument &error) {
        std::fprintf(stderr, "devsim: %s\n", error.what());
        return usage();
    }

    try {
        devsim::Machine machine(kind);
        // The scenario itself runs here, on the main thread; only the activity it returns runs on
        // the new one. Declared after the machine, the thread is stopped and joined before the
        // machine goes, also when the spawn throws.
        std::jthread device(scenario(machine));
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal, forward);
        child = spawn(argv + i + 1, machine.childEnvironment());
        int status = 0;
        // A signal that interrupts the wait does not mean the program has ended, so wait again.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        device.request_stop();
        device.join();
        if (!recordFile.empty()) {
            std::ofstream out(recordFile);
            devsim::writeRecord(out, machine.requests());
        }
        return exitStatus(status);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "devsim: %s\n", error.what());
        return 1;
    }
}

// SPDX-License-Identifier: MIT
#include "otherterminal.h"

#include "terminalsession.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// Builds an environment and argument list, spawns the terminal from them, and keeps its process id
// in m_pid until the child is reaped. Both running() and end() can reap it, and whichever does
// sets m_pid to -1, which tells the other that nothing is left to signal or wait for.
OtherTerminal::OtherTerminal(const std::string &user)
{
    // Of another session: in this one's it would raise the first window and end.
    std::vector<std::string> environment;
    for (std::string &entry : machine().childEnvironment())
        if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            environment.push_back(std::move(entry));
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    // These pointers go into the strings of environment, so it must not grow or change between
    // here and the spawn.
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> command;
    if (!user.empty()) {
        const passwd *account = ::getpwnam(user.c_str());
        if (!account)
            throw std::runtime_error("no user " + user);
        command = {"setpriv", "--reuid=" + std::to_string(account->pw_uid),
                   "--regid=" + std::to_string(account->pw_gid), "--clear-groups", "--"};
    }
    command.push_back(TERMINAL);
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // setpriv execs the terminal: the process started is the terminal's.
    if (::posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + command.front());
}

OtherTerminal::~OtherTerminal()
{
    end();
}

bool OtherTerminal::running()
{
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That call
    // reaps it, after which the system may reuse the number, so it is forgotten here.
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

void OtherTerminal::end()
{
    // Without this check, kill with -1 would signal every process this user may signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // A signal handled here can interrupt the wait before the child has ended, so EINTR waits
    // again.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace e2e

// SPDX-License-Identifier: MIT
#include "otherterminal.h"

#include "terminalsession.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

OtherTerminal::OtherTerminal()
{
    // Of another session: in this one's it would raise the first window and end.
    std::vector<std::string> environment;
    for (std::string &entry : machine().childEnvironment())
        if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            environment.push_back(std::move(entry));
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    // These pointers lead into the strings of environment, which must not grow between here and
    // the spawn: a reallocation would leave them dangling.
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TERMINAL;
    char *argv[] = {program.data(), nullptr};
    if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
}

OtherTerminal::~OtherTerminal()
{
    end();
}

bool OtherTerminal::running()
{
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. Once it returns the pid, the child is
    // reaped, and -1 keeps end() from signalling a number the system may have given to another
    // process.
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

void OtherTerminal::end()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only that case is tried again.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace e2e

// SPDX-License-Identifier: MIT
// A second terminal on the same machine: the built program in a process of its own, on Qt's
// offscreen platform and outside this session's bus, as another user's or another session's
// terminal runs beside the one under test.
#pragma once

#include <sys/types.h>

#include <string>

namespace e2e {

class OtherTerminal
{
public:
    // Starts it, as this user or, given a user's name, as that user with that user's own
    // group alone (only root can); throws if it cannot.
    explicit OtherTerminal(const std::string &user = {});
    // Ends it, if it still runs.
    ~OtherTerminal();
    OtherTerminal(const OtherTerminal &) = delete;
    OtherTerminal &operator=(const OtherTerminal &) = delete;

    // Whether it has not ended by itself.
    bool running();
    // Ends it as a closed session would (SIGTERM) and reaps it: its descriptors are closed.
    void end();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

} // namespace e2e

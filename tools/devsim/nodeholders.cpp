// SPDX-License-Identifier: MIT
#include "nodeholders.h"

#include <filesystem>
#include <system_error>

namespace devsim {

// Finds who has a device node open by reading the links under /proc/PID/fd, one process at a time,
// and comparing them with the node's two possible paths. A process that has ended, or whose fd
// directory cannot be opened, counts as holding none.
int descriptorsOn(const std::string &node, const std::string &target, pid_t pid)
{
    int count = 0;
    std::error_code error;
    const auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
        std::string link = std::filesystem::read_symlink(entry.path(), error);
        // The suffix is 10 characters: "/dev/bus/usb/001/005 (deleted)" becomes
        // "/dev/bus/usb/001/005" and matches again.
        if (link.ends_with(" (deleted)"))
            link.resize(link.size() - 10);
        if (link == target || link == node)
            ++count;
    }
    return count;
}

std::vector<pid_t> holdersOf(const std::string &node, const std::string &target)
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only all-digit names are processes; "self" would count this one twice, and std::stoi
        // would throw on it.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        if (descriptorsOn(node, target, pid) > 0)
            pids.push_back(pid);
    }
    return pids;
}

} // namespace devsim

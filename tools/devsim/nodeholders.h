// SPDX-License-Identifier: MIT
// Which processes hold a device's node open, as /proc shows it: the kernel's word on who has
// the device, whichever transport emulates it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace devsim {

// Descriptors of process pid whose /proc/PID/fd link names the node or target, also once the
// node is gone (the link then reads "... (deleted)").
int descriptorsOn(const std::string &node, const std::string &target, pid_t pid);
// The processes with at least one such descriptor.
std::vector<pid_t> holdersOf(const std::string &node, const std::string &target);

} // namespace devsim

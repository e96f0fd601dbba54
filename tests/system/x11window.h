// SPDX-License-Identifier: MIT
// Finds a program's top-level window by its title, for the tools that act on it the way a
// window manager or a user would.
#pragma once

#include <X11/Xlib.h>

#include <string>

// The mapped top-level window titled title, waited for up to timeout seconds; 0 when none
// came in that time.
Window waitForMappedWindow(Display *display, const std::string &title, double timeout);

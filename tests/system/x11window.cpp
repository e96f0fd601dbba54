// SPDX-License-Identifier: MIT
#include "x11window.h"

#include <chrono>
#include <thread>

namespace {

// Of several viewable windows with the title, the lowest in the stacking order wins: XQueryTree
// lists children from the bottom up.
Window findMappedWindow(Display *display, const std::string &title)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char *name = nullptr;
        // The order matters: map_state is filled in only once the first call succeeds, and an
        // unmapped window gets no name to free.
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    XFree(children);
    return found;
}

} // namespace

Window waitForMappedWindow(Display *display, const std::string &title, double timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    Window window = 0;
    // The search comes before the deadline check, so even a zero timeout looks once; 0.12 seconds
    // gives looks at about 0, 50, 100 and 150 ms.
    while (!(window = findMappedWindow(display, title))) {
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return window;
}

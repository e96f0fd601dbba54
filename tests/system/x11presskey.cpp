// SPDX-License-Identifier: MIT
// Types one key into a top-level window: waits until a window with the given title is
// mapped, gives it the input focus and sends it the key's press and release. The key goes
// to the window's focus widget, as a typed one would.
// Usage: x11presskey TITLE KEYSYM [TIMEOUT_SECONDS]   (KEYSYM as X names it: space, Return, a)
#include "x11window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void sendKey(Display *display, Window window, unsigned int keycode, int type)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE KEYSYM [TIMEOUT_SECONDS]\n", argv[0]);
        return 2;
    }
    const double timeout = argc > 3 ? std::atof(argv[3]) : 30.0;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open display\n");
        return 2;
    }
    const KeySym keysym = XStringToKeysym(argv[2]);
    const unsigned int keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!keycode) {
        std::fprintf(stderr, "no key \"%s\"\n", argv[2]);
        return 2;
    }
    const Window window = waitForMappedWindow(display, argv[1], timeout);
    if (!window) {
        std::fprintf(stderr, "no window titled \"%s\"\n", argv[1]);
        return 1;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    sendKey(display, window, keycode, KeyPress);
    sendKey(display, window, keycode, KeyRelease);
    XCloseDisplay(display);
    return 0;
}

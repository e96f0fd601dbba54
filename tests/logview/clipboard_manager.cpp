// SPDX-License-Identifier: MIT
// The least of an X11 clipboard manager, as a program that ends asks for one: it owns
// CLIPBOARD_MANAGER and, asked to SAVE_TARGETS, takes the clipboard's UTF8_STRING into a file,
// then answers. Prints "ready" once it owns the selection; ends after one save, or with
// status 1 after 20 s without one.
//   clipboard_manager FILE
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>
#include <poll.h>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom saved = XInternAtom(display, "PERLATIX_SAVED", False);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    XSelectionRequestEvent request{};
    const time_t deadline = time(nullptr) + 20;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (time(nullptr) < deadline) {
        if (!XPending(display)) {
            poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest && event.xselectionrequest.selection == manager &&
            event.xselectionrequest.target == saveTargets) {
            request = event.xselectionrequest;
            XConvertSelection(display, clipboard, utf8, saved, window, request.time);
        } else if (event.type == SelectionNotify && event.xselection.requestor == window) {
            // What the clipboard's owner gave, if anything: none when it refused.
            if (FILE *file = std::fopen(argv[1], "wb")) {
                Atom type = None;
                int format = 0;
                unsigned long items = 0;
                unsigned long left = 0;
                unsigned char *data = nullptr;
                if (event.xselection.property != None &&
                    XGetWindowProperty(display, window, saved, 0, 1L << 28, True, AnyPropertyType,
                                       &type, &format, &items, &left, &data) == Success &&
                    data && type == utf8 && format == 8)
                    std::fwrite(data, 1, items, file);
                if (data)
                    XFree(data);
                std::fclose(file);
            }
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = request.requestor;
            answer.xselection.selection = request.selection;
            answer.xselection.target = request.target;
            answer.xselection.property = request.property;
            answer.xselection.time = request.time;
            XSendEvent(display, request.requestor, False, NoEventMask, &answer);
            XSync(display, False);
            XCloseDisplay(display);
            return 0;
        }
    }
    XCloseDisplay(display);
    return 1;
}

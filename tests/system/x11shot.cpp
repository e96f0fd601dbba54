// SPDX-License-Identifier: MIT
// Takes a screenshot of an X server's whole screen, as a PNG file.
// Usage: x11shot FILE
// Qt's headers come first: Xlib's macros (Status, CursorShape) break them.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage *shot =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!shot || shot->bits_per_pixel != 32) {
        std::fprintf(stderr, "no 32-bit image of the screen\n");
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar *>(shot->data), shot->width, shot->height,
                       shot->bytes_per_line, QImage::Format_RGB32);
    const bool saved = image.save(QString::fromLocal8Bit(argv[1]), "PNG");
    XDestroyImage(shot);
    XCloseDisplay(display);
    return saved ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// Perlatix Debug Terminal: shows the debug output of the Perlatix USB device and sends it
// what the user types.
#include "terminal/main.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PERLATIX_APP_ID));
    try {
        const FormPtr<TForm1> form = createForm<TForm1>();
        form->showCentred();
        app.exec();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "perlatix-terminal: %s\n", error.what());
        return 1;
    }
    return 0;
}

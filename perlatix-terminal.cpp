// SPDX-License-Identifier: MIT
// Perlatix Debug Terminal: shows the debug output of the Perlatix USB device and sends it
// what the user types.
#include "platform/sessioninstance.h"
#include "terminal/main.h"

#include <QApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

QtMessageHandler qtReport = nullptr;

// Qt tells of a start-up it cannot make (no display, no platform plugin) with a fatal message
// and then aborts. While the program starts, the report goes out as Qt words it and the
// program ends as every failed start-up does, with status 1. Nothing is left to clean up that
// the process's end would not, and the application object is half built: no destructor runs.
void endFailedStartUp(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    qtReport(type, context, message);
    if (type == QtFatalMsg)
        std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    qtReport = qInstallMessageHandler(endFailedStartUp);
    QApplication app(argc, argv);
    // Lets the desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PERLATIX_APP_ID));
    try {
        const FormPtr<TForm1> form = createForm<TForm1>();
        // A second start in the session raises the first one's window and ends, as a second
        // click on the menu entry means; before its window shows, and within the poller's
        // first wait, so that it has not searched yet. Only after the start-up: Qt's bus
        // waits for a thread of its own, forever where none can be created.
        SessionInstance instance(QStringLiteral(PERLATIX_APP_ID));
        if (instance.raisedAnother())
            return 0;
        instance.setWindow(form.get());
        form->showCentred();
        // Started. A fatal message from now on is a broken invariant, not a failed start-up:
        // Qt's abort, with its core dump, is the better witness of it.
        qInstallMessageHandler(qtReport);
        app.exec();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "perlatix-terminal: %s\n", error.what());
        return 1;
    }
    return 0;
}

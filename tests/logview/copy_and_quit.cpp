// SPDX-License-Identifier: MIT
// A log of the given megabytes, all of it selected and copied, then the window closed at once,
// so that the copy is still being made, or handed to a clipboard manager, as the program ends.
//   copy_and_quit MEGABYTES
#include "logview/logview.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1;
    LogView view;
    view.resize(400, 300);
    view.show();
    const QByteArray line = QByteArray("\xE4\xE0\xED\xED\xFB ").append(92, 'q').append("\r\n");
    // Lines of 100 bytes, CR LF counted.
    const QByteArray megabyte = line.repeated((1 << 20) / 100);
    for (qsizetype i = 0; i < megabytes; ++i)
        view.AppendText(megabyte);
    view.selectAll();
    QTimer::singleShot(0, &view, [&view] {
        view.copy();
        view.close();
    });
    return app.exec();
}

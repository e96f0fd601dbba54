// SPDX-License-Identifier: MIT
// Qt's own text view in the terminal's place, for comparing what a screen reader makes of
// either: a window of the terminal's title with a switch and a read-only QPlainTextEdit of
// the log's accessible name, a line added every 250 ms. Nothing of the terminal is in it.
// Usage: plainlog
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Perlatix Debug Terminal"));
    auto *layout = new QVBoxLayout(&window);
    auto *toggle = new QCheckBox(QStringLiteral("hex/text"));
    auto *log = new QPlainTextEdit;
    log->setReadOnly(true);
    log->setAccessibleName(QStringLiteral("Лог устройства"));
    layout->addWidget(toggle);
    layout->addWidget(log);
    int line = 0;
    QTimer lines;
    QObject::connect(&lines, &QTimer::timeout, log, [log, &line] {
        log->appendPlainText(QStringLiteral("plain demo: line %1").arg(++line));
    });
    lines.start(250);
    window.resize(640, 480);
    window.show();
    toggle->setFocus();
    return application.exec();
}

// SPDX-License-Identifier: MIT
// The platform's floor under the stream: a window of the terminal's size whose bare widget,
// where the log view is, repaints its whole area once every frame interval of the log view.
// What it costs a process and its display server is what any frame of that size costs,
// whatever the frame draws. It prints nothing: process-figures.sh measures it from outside,
// as it measures the terminal, and closes it by its title.
// Usage: bench_floor TITLE
#include "logview/framepacer.h"
#include "platform/statusbar.h"
#include "platform/toolbar.h"
#include "terminal/main.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class BareWidget : public QWidget
{
public:
    explicit BareWidget(QWidget *parent) : QWidget(parent)
    {
        // Only this paint fills the area, as the log view's does.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(event->rect(), palette().base());
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_floor TITLE\n");
        return 2;
    }
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.resize(TForm1::ClientWidth, TForm1::ClientHeight);
    // The log view's place in the terminal's window, between its two bars.
    BareWidget log(&window);
    log.setGeometry(0, ToolBar::BarHeight, TForm1::ClientWidth,
                    TForm1::ClientHeight - ToolBar::BarHeight - StatusBar::BarHeight);
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, &log, qOverload<>(&QWidget::update));
    frames.start(FramePacer::Interval);
    window.show();
    const int status = app.exec();
    // Qt 6.4's Wayland client can hang in its teardown, the display waiting for an event
    // thread that waits for the GUI thread's read; the floor has nothing to save.
    std::_Exit(status);
}

// SPDX-License-Identifier: MIT
#include "platform/toolbar.h"

#include <QPainter>

ToolBar::ToolBar(QWidget *parent) : QFrame(parent)
{
    setFixedHeight(BarHeight);
    setFocusPolicy(Qt::NoFocus);
}

void ToolBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // An etched line: dark over light, as a raised bar's top edge shows.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

// SPDX-License-Identifier: MIT
#include "platform/toolbar.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

QAccessibleInterface *toolBarAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("ToolBar") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ToolBar);
    // Null leaves every other object to the remaining factories and to Qt's own interfaces.
    return nullptr;
}

} // namespace

ToolBar::ToolBar(QWidget *parent) : QFrame(parent)
{
    static const bool accessible = (QAccessible::installFactory(toolBarAccessible), true);
    Q_UNUSED(accessible);
    setFixedHeight(BarHeight);
    setFocusPolicy(Qt::NoFocus);
}

void ToolBar::paintEvent(QPaintEvent *event)
{
    // The frame is painted first, so that the line lies over its top edge.
    QFrame::paintEvent(event);
    // An etched line: dark over light, as a raised bar's top edge shows.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // Both end points are drawn, hence the minus one: a bar 100 wide gets pixels 0 to 99.
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

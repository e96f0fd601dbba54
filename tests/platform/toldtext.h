// SPDX-License-Identifier: MIT
// The text an accessibility event tells screen readers as Notice tells it, for the Qt the test
// was built with: an announcement's message (Qt 6.8 or newer), or the name of a notification
// just shown. Empty for any other event.
#pragma once

#include <QAccessible>
#include <QString>

inline QString toldText(QAccessibleEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement)
        return static_cast<QAccessibleAnnouncementEvent *>(event)->message();
#else
    QAccessibleInterface *object = event->accessibleInterface();
    if (event->type() == QAccessible::ObjectShow && object &&
        object->role() == QAccessible::Notification)
        return object->text(QAccessible::Name);
#endif
    return QString();
}

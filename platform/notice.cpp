// SPDX-License-Identifier: MIT
#include "platform/notice.h"

#include <QAccessible>
#include <QWidget>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

// Keeps nothing in owner between calls: each text is an event of its own, the same text twice
// being two.
void Notice::tell(QWidget &owner, const QString &text)
{
    QAccessibleAnnouncementEvent announcement(&owner, text);
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&announcement);
}

#else

#include "platform/accessiblefactory.h"

#include <QAccessibleWidget>

namespace {

// A type of its own, with Q_OBJECT, lets qobject_cast in the factory and findChild below pick out
// notices alone.
class NoticeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NoticeWidget(QWidget *parent) : QWidget(parent) { setGeometry(0, 0, 0, 0); }
};

} // namespace

void Notice::tell(QWidget &owner, const QString &text)
{
    // Comes before the widget is made, so that its first interface already has the Notification
    // role.
    installAccessibleFactory<NoticeWidget, QAccessibleWidget, QAccessible::Notification>();
    // Direct children only: a notice inside a child widget of owner belongs to that child.
    auto *notice = owner.findChild<NoticeWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!notice)
        notice = new NoticeWidget(&owner);
    // Shown again for each text: being shown is what screen readers present.
    notice->hide();
    // Named while hidden, so that the show that follows presents the new text.
    notice->setAccessibleName(text);
    notice->show();
}

#include "notice.moc"

#endif

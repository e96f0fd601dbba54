// SPDX-License-Identifier: MIT
#include "platform/notice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

class NoticeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NoticeWidget(QWidget *parent) : QWidget(parent) { setGeometry(0, 0, 0, 0); }
};

QAccessibleInterface *noticeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("NoticeWidget") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

void Notice::tell(QWidget &owner, const QString &text)
{
    // The static's initialiser runs once per process, so later calls install no second factory.
    static const bool installed = (QAccessible::installFactory(noticeAccessible), true);
    Q_UNUSED(installed);
    // Direct children only: a notice that belongs to a widget nested in owner must not be taken
    // for owner's own.
    auto *notice = owner.findChild<NoticeWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!notice)
        notice = new NoticeWidget(&owner);
    // Shown again for each text: being shown is what screen readers present.
    notice->hide();
    // Named while still hidden, so that the show that follows already carries the new text.
    notice->setAccessibleName(text);
    notice->show();
}

#include "notice.moc"

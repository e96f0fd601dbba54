// SPDX-License-Identifier: MIT
// What screen readers are told by Notice, as the accessibility bridge receives it, on an X
// server with the bridge on: each text once, whatever came before, and nothing of the owner's
// looks changed. With Qt's announcements, a text is one polite announcement of the owner's.
#include "platform/notice.h"

#include "tests/platform/toldtext.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace {

QStringList told;
std::vector<QObject *> tellers;

void listen(QAccessibleEvent *event)
{
    const QString text = toldText(event);
    if (text.isEmpty())
        return;
    told.append(text);
    tellers.push_back(event->object());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    EXPECT_EQ(static_cast<QAccessibleAnnouncementEvent *>(event)->politeness(),
              QAccessible::AnnouncementPoliteness::Polite);
#endif
}

class NoticeTold : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner.resize(200, 100);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000))
            << "the accessibility bridge did not come up";
        told.clear();
        tellers.clear();
        QAccessible::installUpdateHandler(listen);
    }
    void TearDown() override { QAccessible::installUpdateHandler(nullptr); }

    QWidget owner;
};

TEST_F(NoticeTold, EachTextIsToldOnceAsItIsEvenTheSameAgain)
{
    const QStringList texts{
        QStringLiteral("Устройство подключено"), QStringLiteral("Строк: 12. stream: seq=4"),
        QStringLiteral("Строк: 12. stream: seq=4"), QStringLiteral("Устройство не подключено!")};
    for (const QString &text : texts)
        Notice::tell(owner, text);
    EXPECT_EQ(told, texts);
}

TEST_F(NoticeTold, NothingOfTheOwnersLooksChanges)
{
    const QSize size = owner.size();
    Notice::tell(owner, QStringLiteral("Устройство подключено"));
    Notice::tell(owner, QStringLiteral("Устройство не подключено!"));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(owner.size(), size);
    EXPECT_TRUE(owner.childrenRect().isEmpty()) << "a child the user can see";
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
TEST_F(NoticeTold, WithAnnouncementsATextIsTheOwnersOwnAnnouncementAndNoWidget)
{
    Notice::tell(owner, QStringLiteral("Устройство подключено"));
    ASSERT_EQ(tellers.size(), 1u);
    EXPECT_EQ(tellers.front(), &owner);
    EXPECT_TRUE(owner.findChildren<QWidget *>().isEmpty());
}
#endif

} // namespace

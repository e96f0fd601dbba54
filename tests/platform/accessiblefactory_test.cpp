// SPDX-License-Identifier: MIT
// The one way an accessible interface is installed for a widget class: by the widget's type,
// for it and its subclasses and no other class.
#include "platform/accessiblefactory.h"

#include <QAccessibleWidget>
#include <gtest/gtest.h>

namespace {

class Panel : public QWidget
{
    Q_OBJECT
};

class SidePanel : public Panel
{
    Q_OBJECT
};

TEST(AccessibleFactory, TheWidgetClassAndItsSubclassesGetTheInterfaceAndNoOtherClass)
{
    installAccessibleFactory<Panel, QAccessibleWidget, QAccessible::Grouping>();
    Panel panel;
    SidePanel side;
    QWidget other;
    ASSERT_NE(QAccessible::queryAccessibleInterface(&panel), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&panel)->role(), QAccessible::Grouping);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&side)->role(), QAccessible::Grouping);
    EXPECT_NE(QAccessible::queryAccessibleInterface(&other)->role(), QAccessible::Grouping);
}

} // namespace

#include "accessiblefactory_test.moc"

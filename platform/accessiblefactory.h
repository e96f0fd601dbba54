// SPDX-License-Identifier: MIT
// Gives every Widget the accessible Interface: Qt asks each installed factory for an object's
// interface, and this one answers for Widget and its subclasses alone, by their type, as
// qobject_cast knows it. Interface is made from the widget, or from the widget and Args, a
// role for one of Qt's own interfaces. The first call for a Widget and Interface installs it;
// later calls cost a guard's check.
#pragma once

#include <QAccessible>
#include <QWidget>

template <class Widget, class Interface, auto... Args> void installAccessibleFactory()
{
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory([](const QString &, QObject *object) -> QAccessibleInterface * {
            if (auto *widget = qobject_cast<Widget *>(object))
                return new Interface(widget, Args...);
            return nullptr;
        });
        return true;
    }();
}

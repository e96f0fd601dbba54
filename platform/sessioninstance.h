// SPDX-License-Identifier: MIT
// One window per desktop session: the first start takes a unique name on the session bus and
// answers the desktop's org.freedesktop.Application.Activate there by raising its window; a
// later start finds the name taken, asks its owner to raise its window and ends, handing on
// the Wayland activation token its launcher gave it, without which a Wayland compositor keeps
// the focus where it is. Without a session bus every start runs on its own (the device link's
// lock still keeps a second terminal off the device).
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class SessionInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // name: the application's id, a well-formed bus name.
    explicit SessionInstance(const QString &name);

    // Another start holds the name and has been asked to raise its window.
    bool raisedAnother() const { return m_raisedAnother; }
    // The window raised on Activate.
    void setWindow(QWidget *window) { m_window = window; }

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);

private:
    bool m_raisedAnother = false;
    QPointer<QWidget> m_window;
};

// SPDX-License-Identifier: MIT
#include "platform/sessioninstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>

namespace {

// The object path the desktop's specification derives from the name.
QString objectPath(const QString &name)
{
    return QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
}

// An owner that does not answer within it is taken for gone: this start runs on its own.
constexpr int ActivateTimeoutMs = 5000;

// What a Wayland compositor lets a window take the focus with: the launcher hands it to the
// start it makes, which hands it on to the window it raises.
constexpr char ActivationTokenVariable[] = "XDG_ACTIVATION_TOKEN";
const QString ActivationTokenKey = QStringLiteral("activation-token");

} // namespace

SessionInstance::SessionInstance(const QString &name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The object first: a start that sees the name may call it at once.
    bus.registerObject(objectPath(name), this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(name))
        return;
    bus.unregisterObject(objectPath(name));
    QDBusMessage activate = QDBusMessage::createMethodCall(
        name, objectPath(name), QStringLiteral("org.freedesktop.Application"),
        QStringLiteral("Activate"));
    QVariantMap platformData;
    if (const QString token = qEnvironmentVariable(ActivationTokenVariable); !token.isEmpty())
        platformData.insert(ActivationTokenKey, token);
    activate << platformData;
    m_raisedAnother =
        bus.call(activate, QDBus::Block, ActivateTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void SessionInstance::Activate(const QVariantMap &platformData)
{
    if (!m_window)
        return;
    // Qt's Wayland platform activates with the token it finds there, and takes it out.
    const QString token = platformData.value(ActivationTokenKey).toString();
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv(ActivationTokenVariable, token.toUtf8());
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

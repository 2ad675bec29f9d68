#include "player/playerbus.h"

#include "bus/dbusutils.h"
#include "system/displays.h"

#include <QDBusConnection>

#include <algorithm>

namespace playerbus {

int screenCount()
{
    return std::max(1, SystemSpecific::getDisplayCount());
}

QString serviceForScreen(int screen)
{
    const QString base = QStringLiteral("com.orvanta.tools.ovPlayer");
    return screen <= 1 ? base : base + QString::number(screen);
}

QDBusMessage call(int screen, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(serviceForScreen(screen), QStringLiteral("/"), interface, method);
    message.setArguments(arguments);
    return DBusUtils::sessionBus().call(message, QDBus::Block);
}

ApiStatus ipcFailure(const QDBusMessage &errorReply)
{
    return ApiStatus(503, QStringLiteral("IPC_FAIL"), errorReply.errorName(), errorReply.errorMessage());
}

ApiStatus controlOutcome(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ipcFailure(reply);
    if (!reply.arguments().isEmpty() && reply.arguments().constFirst().toBool())
        return ApiStatus(200);
    return ApiStatus(503, QStringLiteral("PLAYER_DENIED_REQUEST"), QStringLiteral("Player could not execute command"));
}

} // namespace playerbus

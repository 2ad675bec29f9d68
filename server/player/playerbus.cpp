/*
 * Sends blocking calls to the player process of a given screen and turns the replies into API
 * statuses. The screen number selects the bus name, and controlOutcome reads the reply, leaving
 * everything that is not a regular reply to ipcFailure. No state is kept between calls.
 */
#include "player/playerbus.h"

#include "bus/dbusutils.h"
#include "system/displays.h"

#include <QDBusConnection>

#include <algorithm>

namespace playerbus {

// Never below 1, so screen 1 can be addressed even when no display is counted.
int screenCount()
{
    return std::max(1, SystemSpecific::getDisplayCount());
}

QString serviceForScreen(int screen)
{
    const QString base = QStringLiteral("com.orvanta.tools.ovPlayer");
    // Screen 0 or a negative number also gets the plain name; 2 gives the name ending in
    // "ovPlayer2".
    return screen <= 1 ? base : base + QString::number(screen);
}

QDBusMessage call(int screen, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(serviceForScreen(screen), QStringLiteral("/"), interface, method);
    message.setArguments(arguments);
    return DBusUtils::sessionBus().call(message, QDBus::Block);
}

ApiStatus ipcFailure(const QDBusMessage &errorReply, int screen)
{
    // The reason phrase is what a browser shows of a failed call, so it says
    // what happened in words; the bus error stays in the message for support.
    const QString name = errorReply.errorName();
    const QString detail = name + QStringLiteral(": ") + errorReply.errorMessage();
    // Raised to at least 1 to match serviceForScreen, so the sentence names the screen that was
    // really asked.
    const QString number = QString::number(std::max(1, screen));
    QString reason;
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        reason = QStringLiteral("No player is running on screen %1").arg(number);
    else if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
             || name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        reason = QStringLiteral("The player of screen %1 did not answer in time").arg(number);
    else
        reason = QStringLiteral("The player of screen %1 could not be reached").arg(number);
    return ApiStatus(503, QStringLiteral("IPC_FAIL"), reason, detail);
}

ApiStatus controlOutcome(const QDBusMessage &reply, int screen)
{
    // The type is tested before the arguments, because an error reply can carry its text as an
    // argument, and such a text would convert to true.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return ipcFailure(reply, screen);
    if (!reply.arguments().isEmpty() && reply.arguments().constFirst().toBool())
        return ApiStatus(200);
    // Reached for false and also for a reply without any value, so a control method has to return
    // true to count as done.
    return ApiStatus(503, QStringLiteral("PLAYER_DENIED_REQUEST"), QStringLiteral("Player could not execute command"));
}

} // namespace playerbus

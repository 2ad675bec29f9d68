/*
 * Turns each privileged request into a blocking D-Bus method call and its reply into a plain int
 * or bool. The public functions pack their arguments in a list, call() sends it, and toInt() or
 * toBool() reads the result through firstArgument(), where error replies and empty replies become
 * the same invalid variant.
 */
#include "shell/privaccess.h"

#include "bus/dbusutils.h"

#include <QDBusMessage>
#include <QDBusVariant>

Q_LOGGING_CATEGORY(lcPrivAccess, "ovutils.privaccess")

namespace PrivAccess {

namespace {

// Giving up on the reply does not withdraw the request: one that was already delivered may still
// be carried out after the caller got -1 or false.
constexpr int replyTimeoutMs = 100;

QDBusMessage call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("com.orvanta.tools.ovOverseer"), QStringLiteral("/FileAccess"),
        QStringLiteral("com.orvanta.tools.ovOverseer.FileAccess"), method);
    message.setArguments(arguments);
    return DBusUtils::sessionBus().call(message, QDBus::Block, replyTimeoutMs);
}

// The first argument of a normal reply, else an invalid variant.
QVariant firstArgument(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    QVariant value = reply.arguments().constFirst();
    // An argument sent as a D-Bus variant arrives wrapped in QDBusVariant, which has to be opened
    // before the int and bool conversions can see the value.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

int toInt(const QDBusMessage &reply)
{
    const QVariant value = firstArgument(reply);
    if (!value.isValid() || !value.canConvert<int>())
        return -1;
    return value.toInt();
}

bool toBool(const QDBusMessage &reply)
{
    const QVariant value = firstArgument(reply);
    // False stands both for an answer of false and for no usable answer; callers cannot tell them
    // apart.
    return value.isValid() && value.canConvert<bool>() && value.toBool();
}

QString describe(const QDBusMessage &reply)
{
    QStringList parts;
    for (const QVariant &argument : reply.arguments())
        parts << argument.toString();
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() + QLatin1Char(' ') + reply.errorMessage()
                                                      : parts.join(QLatin1Char(' '));
}

} // namespace

int requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost, bool keepAlive,
                           bool fullscreen, const QRect &geometry, bool runAsRoot)
{
    // The rectangle travels as four integers, which makes ten arguments. D-Bus matches them by
    // position and type, so their order is part of the interface.
    return toInt(call(QStringLiteral("requestAdvancedExecute"),
                      {path, arguments, topMost, keepAlive, fullscreen, geometry.x(), geometry.y(),
                       geometry.width(), geometry.height(), runAsRoot}));
}

int requestPriviledgedExecute(const QString &path, const QStringList &arguments, bool blocking)
{
    const QDBusMessage reply = call(QStringLiteral("requestPriviledgedExecute"), {path, arguments, blocking});
    qCDebug(lcPrivAccess) << "reply is: " << describe(reply);
    return toInt(reply);
}

bool requestPriviledgedKillByName(const QString &processName)
{
    return toBool(call(QStringLiteral("requestPriviledgedKillByName"), {processName}));
}

bool requestWriteUdevRulesFile(const QString &rulesFileName, const QString &rules)
{
    const QDBusMessage reply = call(QStringLiteral("requestWriteUdevRulesFile"), {rulesFileName, rules});
    qDebug() << "reply is: " << describe(reply);
    return toBool(reply);
}

} // namespace PrivAccess

/*
 * Sends requests over the session bus in two ways. The watchdog calls block, because their answer
 * is the return value, and turn a timeout, an error or an empty reply into -1 or false. The mail
 * goes out asynchronously, and a watcher object stays behind for its reply.
 */
#include "content/spotbuscalls.h"

#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "content/contentlogging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCommunication, "comm.communicationmanager")

namespace {

constexpr int WatchdogTimeoutMs = 100;

QDBusMessage fileAccessCall(const QString &method)
{
    return QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/FileAccess"),
                                          QStringLiteral("com.orvanta.tools.ovOverseer.FileAccess"), method);
}

} // namespace

int SpotBusCalls::requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost,
                                         bool keepAlive, bool fullscreen, const QRect &geometry, bool runAsRoot)
{
    QDBusMessage call = fileAccessCall(QStringLiteral("requestAdvancedExecute"));
    // Order and types form the call's D-Bus signature: a string, a string list, three booleans,
    // four integers and a boolean. The rectangle is sent as its four numbers.
    call << path << arguments << topMost << keepAlive << fullscreen << geometry.x() << geometry.y()
         << geometry.width() << geometry.height() << runAsRoot;
    const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block, WatchdogTimeoutMs);
    // A timeout also arrives as an error message, and first() must not be called on an empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    bool ok = false;
    // toInt() gives 0 for something that is not a number; ok keeps that from passing as process id
    // 0.
    const int pid = reply.arguments().first().toInt(&ok);
    return ok ? pid : -1;
}

bool SpotBusCalls::requestPrivilegedKillByName(const QString &processName)
{
    // D-Bus finds a method by its exact name, so this spelling is part of the interface.
    QDBusMessage call = fileAccessCall(QStringLiteral("requestPriviledgedKillByName"));
    call << processName;
    const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block, WatchdogTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().toBool();
}

void SpotBusCalls::sendMail(const QString &recipient, const QString &subject, const QString &content)
{
    qCInfo(lcCommunication, "Sending mail to recipient '%s'", qUtf8Printable(recipient));
    qCDebug(lcCommunication, "Subject: %s", qUtf8Printable(subject));
    qCDebug(lcCommunication, "Content: %s", qUtf8Printable(content));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.orvanta.tools.ovDownlink"), QStringLiteral("/"),
        QStringLiteral("com.orvanta.tools.ovDownlink.ServerCommunication"), QStringLiteral("sendMail"));
    call << recipient << subject << content;
    // The watcher has no parent and removes itself when the reply or an error has come. It uses
    // deleteLater() because it is still emitting its own signal at that point.
    auto *watcher = new QDBusPendingCallWatcher(DBusUtils::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
        if (watcher->isError())
            qCWarning(lcCommunication, "Sending mail failed: %s", qUtf8Printable(watcher->error().message()));
        watcher->deleteLater();
    });
}

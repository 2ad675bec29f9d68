/*
 * Turns each watchdog request into one D-Bus method call on the session bus, by two routes. The
 * four tool calls go out asynchronously through the QDBusInterface the caller hands in. The
 * inhibit, blocking and before-end calls build a message of their own and put it straight on the
 * session bus connection, which is why they leave any interface parameter unnamed. The *Sync calls
 * share one helper that reduces the watchdog's reply to a bool.
 */
#include "bus/overseerclient.h"

#include "bus/dbusutils.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QThread>
#include <QVariantList>

namespace {

// Method names as sent on the bus. The *Sync names are separate remote methods, not a blocking way
// to call the plain ones.
const char methodHeartbeat[] = "heartbeat";
const char methodStartTool[] = "startTool";
const char methodStopTool[] = "stopTool";
const char methodRestartTool[] = "restartTool";
const char methodInhibitChecking[] = "inhibitChecking";
const char methodInhibitCheckingSync[] = "inhibitCheckingSync";
const char methodRestartToolSync[] = "restartToolSync";
const char methodStopToolSync[] = "stopToolSync";

// Addresses the watchdog by its well-known name, so the daemon looks up the current owner for
// every message sent.
QDBusMessage watchdogCall(const char *method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/"),
                                                       OverseerClient::interfaceName(),
                                                       QString::fromLatin1(method));
    call.setArguments(arguments);
    return call;
}

void sendThrough(QDBusInterface *watchdog, const char *method, const QString &toolName)
{
    // A null interface drops the request silently. Discarding the pending call doesn't cancel it;
    // only the reply is lost.
    if (watchdog)
        (void)watchdog->asyncCall(QString::fromLatin1(method), toolName);
}

// Longer than the service layer waits for a service to stop (30 s), so that
// a stop that succeeds slowly never reaches the caller as a failure.
constexpr int blockingCallTimeoutMs = 40000;

// Only a real answer counts: an error reply carries its error text as first
// argument, which Qt would happily convert to true.
bool blockingCall(const char *method, const QVariantList &arguments)
{
    const QDBusMessage reply =
        DBusUtils::sessionBus().call(watchdogCall(method, arguments), QDBus::Block, blockingCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant first = reply.arguments().constFirst();
    // The type is checked before the value: a reply holding the integer 1 or the string "true"
    // gives false.
    return first.userType() == QMetaType::Bool && first.toBool();
}

} // namespace

QString watchdogServiceName()
{
    return DBusUtils::toolBusName(QStringLiteral("ovOverseer"));
}

namespace OverseerClient {

QString interfaceName()
{
    return QStringLiteral("com.orvanta.tools.ovOverseer");
}

QDBusInterface *interface()
{
    static QDBusInterface *const shared = [] {
        auto *created = new QDBusInterface(watchdogServiceName(), QStringLiteral("/"), interfaceName(),
                                           DBusUtils::sessionBus());
        // It tracks the watchdog's name owner through signals: keep it on the
        // main thread, not on a download thread that may end.
        const QCoreApplication *app = QCoreApplication::instance();
        // An object can only be moved away by the thread it lives in, which holds here because
        // this lambda has just created it. Without an application object it stays on the creating
        // thread.
        if (app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return shared;
}

void heartbeat(QDBusInterface *watchdog, const QString &toolName)
{
    sendThrough(watchdog, methodHeartbeat, toolName);
}

void startTool(QDBusInterface *watchdog, const QString &toolName)
{
    sendThrough(watchdog, methodStartTool, toolName);
}

void stopTool(QDBusInterface *watchdog, const QString &toolName)
{
    sendThrough(watchdog, methodStopTool, toolName);
}

void restartTool(QDBusInterface *watchdog, const QString &toolName)
{
    sendThrough(watchdog, methodRestartTool, toolName);
}

// The interface argument is ignored, so the request goes out even when it is null.
void inhibitChecking(QDBusInterface *, const QString &toolName, bool inhibit)
{
    (void)DBusUtils::sessionBus().asyncCall(watchdogCall(methodInhibitChecking, {toolName, inhibit}));
}

bool inhibitCheckingSync(QDBusInterface *, const QString &toolName, bool inhibit)
{
    return blockingCall(methodInhibitCheckingSync, {toolName, inhibit});
}

// Blocks on the plain restartTool method and drops the reply, since the caller is about to end
// anyway.
void restartToolBeforeEnd(const QString &toolName, int timeoutMs)
{
    (void)DBusUtils::sessionBus().call(watchdogCall(methodRestartTool, {toolName}), QDBus::Block, timeoutMs);
}

bool restartToolSync(QDBusInterface *, const QString &toolName)
{
    // Tested before anything is sent. stopToolSync has no such check and passes this name on.
    if (toolName == QLatin1String("ovOverseer"))
        return false;
    return blockingCall(methodRestartToolSync, {toolName});
}

bool stopToolSync(QDBusInterface *, const QString &toolName)
{
    return blockingCall(methodStopToolSync, {toolName});
}

} // namespace OverseerClient

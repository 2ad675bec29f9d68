#pragma once

#include <QString>

class QDBusInterface;

// The watchdog's bus name, "com.orvanta.tools.ovOverseer".
QString watchdogServiceName();

// The client every program uses to reach the watchdog: one bus call each.
// heartbeat, startTool, stopTool, restartTool and inhibitChecking are
// fire-and-forget: they return at once, log nothing, and a missing watchdog
// goes unnoticed. The *Sync calls block the calling thread for the
// watchdog's answer, up to 40 s (longer than a service stop may take).
//
// Every call may come from any thread. Each takes the shared interface from
// OverseerClient::interface() as its first argument; only the four tool
// calls send through it.
namespace OverseerClient {

// "com.orvanta.tools.ovOverseer" (also the interface name), path "/".
QString interfaceName();

// The process-wide interface on the watchdog's service, created on the first
// call (exactly once, also when threads race; creating it asks the daemon
// and the watchdog, which blocks) and kept until the process ends. Calls
// through it also reach a watchdog that started later.
QDBusInterface *interface();

void heartbeat(QDBusInterface *watchdog, const QString &toolName);
void startTool(QDBusInterface *watchdog, const QString &toolName);
void stopTool(QDBusInterface *watchdog, const QString &toolName);
void restartTool(QDBusInterface *watchdog, const QString &toolName);
// restartTool for a program that ends right after it (a crash): the watchdog
// serves only a caller it can still look at, so this waits until it has taken
// the request, at most timeoutMs. Needs no interface.
void restartToolBeforeEnd(const QString &toolName, int timeoutMs);

// inhibit true switches the watchdog's checks of the tool off, false on.
void inhibitChecking(QDBusInterface *watchdog, const QString &toolName, bool inhibit);

// True only when the watchdog answered with a boolean true; an error reply,
// a time-out or no watchdog give false.
[[nodiscard]] bool inhibitCheckingSync(QDBusInterface *watchdog, const QString &toolName, bool inhibit);
// Never asks the watchdog to restart itself: "ovOverseer" gives false at once.
[[nodiscard]] bool restartToolSync(QDBusInterface *watchdog, const QString &toolName);
[[nodiscard]] bool stopToolSync(QDBusInterface *watchdog, const QString &toolName);

} // namespace OverseerClient

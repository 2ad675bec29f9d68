#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// The bus calls of web spots' services: program start and stop through the
// watchdog's privileged access (object "/FileAccess"), each waiting at most
// 100 ms, and e-mail through the agent, which never blocks the caller.
// GUI thread.
namespace SpotBusCalls {

// The process id the watchdog gives, -1 without an answer.
int requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost, bool keepAlive,
                           bool fullscreen, const QRect &geometry, bool runAsRoot);
// False without an answer.
bool requestPrivilegedKillByName(const QString &processName);
// Hands the mail to the agent ("com.orvanta.tools.ovDownlink", object "/",
// interface "com.orvanta.tools.ovDownlink.ServerCommunication") and returns
// at once; an error reply is logged when it comes.
void sendMail(const QString &recipient, const QString &subject, const QString &content);

} // namespace SpotBusCalls

#pragma once

#include <QLoggingCategory>
#include <QRect>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcPrivAccess)

// The player's client of the watchdog's privileged requests ("/FileAccess" of
// "com.orvanta.tools.ovOverseer", interface "...ovOverseer.FileAccess"). The
// watchdog decides whether the caller may; the client only reports its answer.
//
// Each call blocks the calling thread for at most 100 ms; a missing watchdog,
// a refusal, an error reply or a late reply give -1 or false. No state; any
// thread that may use the bus.
namespace PrivAccess {

// The process id of the started (or already running) program, or -1.
int requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost, bool keepAlive,
                           bool fullscreen, const QRect &geometry, bool runAsRoot);
int requestPriviledgedExecute(const QString &path, const QStringList &arguments, bool blocking);
bool requestPriviledgedKillByName(const QString &processName);
// Goes to the watchdog on the box's own bus like the others: nothing of the
// box serves the system bus.
bool requestWriteUdevRulesFile(const QString &rulesFileName, const QString &rules);

} // namespace PrivAccess

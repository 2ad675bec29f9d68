#pragma once

#include <QByteArray>
#include <QString>

// The shell-side functions of SystemSpecific: the troubleshooting script,
// the program folder, elevation and the privilege check of callers, and the
// hooks shared code calls on every platform. Any thread.
namespace SystemSpecific {

// Runs "troubleshoot.sh" of the current tools version's bin folder directly
// (no shell in between) and waits for it; a missing script is ignored.
void runTroubleshootScript();

// The folder of the running executable.
QString applicationDirPath();

// Running with root's rights.
bool isElevated();

// Whether the process may use the watchdog's privileged requests: its
// executable (as the kernel resolved it) lies inside the install root's tools
// folder, compared by path components on resolved paths, and it runs as the
// tools' user, root or the user of the active graphical session; its start
// time does not change during the check. False for pid 0 (with a debug line)
// and for processes that cannot be inspected.
bool checkAndGrantPrivileges(int processId);

// The group-writable mode of the box's shared files (see
// platform/folderpermissions.h).
void setPermissions(const QString &path);
// Nothing to prepare: the folders get their modes when they are created.
void prepareFilePermissions();
// The host name stays the machine's own business on this platform.
void setHostname(const QString &hostName, bool updateHostsTable);
// Not offered: false.
bool performBoxReset();
// Not offered: -1.
int executeSystemFallbackCommand(const QByteArray &command, const QByteArray &answerOn,
                                 const QByteArray &answerOff);

} // namespace SystemSpecific

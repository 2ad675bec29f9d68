#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

// ovBootstrap: installs a package from a folder or zip file with the
// installer engine (optionally with a data template and a wait for a
// service), sets up the automatic logon of a user, or prepares the box for
// removal. One mode per run.
int runBootstrap(int argc, char **argv);

// The install mode: the package at source (a zip file, or a folder) with
// the installer engine, then the data template and the wait for a service.
// The program's exit code.
int installFromSource(const QString &source, bool noAutostart, const QString &dataTemplate, const QString &waitFor);

// Copies the template tree into destination without overwriting; hidden
// entries are left out. A folder on the way that is a link, or (for root)
// another user's, fails the copy: nothing is written through it.
bool installDataTemplate(const QString &source, const QString &destination);

// Deactivates, stops and deletes one service; true when it is gone (or was
// never there).
bool removeService(const QString &name, bool userService);

// The display manager's drop-in that logs userName on: "[Seat:*]",
// "autologin-user=<name>", "autologin-user-timeout=0". Written atomically,
// 0644. Refuses a name that is no plain account name (a line end or any
// other control or separator character would change the file).
bool writeAutologonConfig(const QString &path, const QString &userName);

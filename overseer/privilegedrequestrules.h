#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the watchdog's privileged requests may ask for. Whoever is admitted
// (callercheck.h) still gets only these:
//
// - privileged execute, and advanced execute as root: a fixed list of
//   programs, each for one calling tool and with its arguments in fixed forms
//   (one pattern per argument, the whole argument must match); for the
//   launcher a tool folder (-b) must lie in the install root's tools and its
//   shell is never run. No program of the box asks for either today, so the
//   list is empty: every privileged execute is refused and every advanced
//   execute runs in the user's session. A program of the install root with
//   arguments of the caller's choosing (the launcher's tool folder, the
//   updater's or the bootstrapper's package) runs anything as root.
// - the udev rules file: only rules that hand serial lines and DDC/CI buses
//   (the display controller's devices) to the tools' group. A rule can run
//   commands as root (RUN, PROGRAM, IMPORT) or open any device to anyone
//   (MODE, OWNER on a disk), so nothing else is written.
class PrivilegedRequestRules
{
public:
    struct ExecuteRule
    {
        QString caller; // the calling tool's program name ("ovPlayer")
        QString program; // the program's absolute path
        QStringList argumentForms; // one full-match pattern per argument
    };

    // callerProgram: the resolved path of the caller's executable; program:
    // the resolved path of the requested program.
    static bool allowsExecute(const QString &callerProgram, const QString &program, const QStringList &arguments);
    static bool allowsUdevRules(const QString &rules);

    // Replaces the built-in (empty) list.
    static void setExecuteRulesForTesting(const QVector<ExecuteRule> &rules);
};

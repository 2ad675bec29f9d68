#pragma once

#include "testsupport/subprocess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ov::test {

// A copy of the helper program `name` (see helperPath()) that every user can
// execute. The build folder may lie where only its owner can enter (a
// checkout in root's home, mode 0700), so what another user must run is
// copied into a folder of the system's temporary folder, made once per test
// process and removed at its end.
QString helperPathForOtherUsers(const QString &name);

// Runs the helper `name` as "nobody" (uid and gid 65534, no supplementary
// groups) through setpriv, from its copy for other users. The sanitizers'
// suppression file named in environment is copied likewise, so the helper
// can read it. Needs root.
ProcessResult runHelperAsNobody(const QString &name, const QStringList &arguments = {},
                                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                                int timeoutMs = 30000);

// How to start program (a path that user and group can reach) with the given
// real and effective user and group and no supplementary groups: setpriv
// with its arguments, and environment with the sanitizers' suppression files
// copied as above. For a program the test keeps running (QProcess::start).
struct CommandAs
{
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};
CommandAs commandAs(unsigned uid, unsigned gid, const QString &program, const QStringList &arguments = {},
                    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Runs program as commandAs() starts it, to its end. Needs root.
ProcessResult runProgramAs(unsigned uid, unsigned gid, const QString &program, const QStringList &arguments = {},
                           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                           int timeoutMs = 30000);

} // namespace ov::test

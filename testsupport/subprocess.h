#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ov::test {

struct ProcessResult
{
    bool started = false;
    bool finished = false;   // false: killed after the time-out
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program to its end and collects what it printed. The environment
// defaults to the test's own (which carries the box root).
ProcessResult runProgram(const QString &program, const QStringList &arguments = {},
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                         int timeoutMs = 30000);

// Full path of a helper program built by ov_add_test_helper().
QString helperPath(const QString &name);

} // namespace ov::test

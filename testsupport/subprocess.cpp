/*
 * Runs a child program to its end under a time limit, and builds the paths of helper programs.
 * runProgram() blocks the caller and reads the output once the waiting is over.
 */
#include "testsupport/subprocess.h"

#include <QCoreApplication>
#include <QDir>

namespace ov::test {

ProcessResult runProgram(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    result.started = process.waitForStarted(10000);
    // The other fields keep their defaults here, so exitCode is -1.
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        // The second wait lets QProcess notice the end, so that the status and the output printed
        // so far can be collected; finished stays false to mark the time-out.
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString helperPath(const QString &name)
{
    QString dir = qEnvironmentVariable("OV_TEST_BIN_DIR");
    // Benchmarks run by hand lack the variable CTest sets; they find the
    // helpers where this build put them.
    if (dir.isEmpty())
        dir = QStringLiteral(OV_TEST_BIN_DIR_DEFAULT);
    return QDir(dir).filePath(name);
}

} // namespace ov::test

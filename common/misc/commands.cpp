/*
 * Runs a command line through QProcess, collecting its standard output; both public functions go
 * through one helper, and the reading one decodes the bytes as UTF-8.
 */
#include "misc/commands.h"

#include <QProcess>

namespace {

constexpr int commandTimeoutMs = 30000;

QByteArray run(const QByteArray &commandLine)
{
    const QStringList parts = QProcess::splitCommand(QString::fromLocal8Bit(commandLine));
    if (parts.isEmpty())
        return {};
    QProcess process;
    process.start(parts.first(), parts.mid(1), QIODevice::ReadWrite);
    if (!process.waitForStarted(commandTimeoutMs))
        return {};
    if (!process.waitForFinished(commandTimeoutMs)) {
        const QByteArray partial = process.readAllStandardOutput();
        process.kill();
        // Gives the killed process up to a second to end, so that the QProcess destructor does not
        // find it still running.
        process.waitForFinished(1000);
        return partial;
    }
    return process.readAllStandardOutput();
}

} // namespace

void runCommandAndWait(const QByteArray &commandLine)
{
    run(commandLine);
}

QString runCommandAndReadOutput(const QByteArray &commandLine)
{
    return QString::fromUtf8(run(commandLine));
}

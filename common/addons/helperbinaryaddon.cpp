/*
 * Checks that a helper program can be run and starts it anew for each request. The whole setup
 * sits in configureProcess, so a process the caller owns runs just like one made by startProcess.
 */
#include "addons/helperbinaryaddon.h"

#include "base/paths.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

HelperBinaryAddon::HelperBinaryAddon(QObject *parent, const QString &name, const QString &file,
                                     const QString &subType, const QString &arguments)
    : Addon(Helper, parent, name, file, subType)
    // Split at single blanks like the exec kind, but no Arguments means no
    // argument: the caller's extra arguments must come first then.
    , m_arguments(arguments.isEmpty() ? QStringList() : arguments.split(QLatin1Char(' ')))
{
}

bool HelperBinaryAddon::loadAddonImplementation()
{
    const QFileInfo info(file());
    return !file().isEmpty() && info.exists() && info.isExecutable();
}

QProcess *HelperBinaryAddon::startProcess(const QStringList &extra)
{
    // As a child of the addon, the process is deleted with it at the latest.
    auto *process = new QProcess(this);
    configureProcess(*process, extra);
    process->start(QIODevice::ReadWrite);
    return process;
}

void HelperBinaryAddon::configureProcess(QProcess &process, const QStringList &extra) const
{
    process.setProgram(file());
    process.setWorkingDirectory(QString::fromStdString(paths::getDataDir()));
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // The description's "-a b" with extra "c" gives the helper -a, b, c.
    process.setArguments(m_arguments + extra);
}

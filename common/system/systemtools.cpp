#include "system/systemtools.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

QList<SystemToolCommand> systemToolCommands(int id)
{
    static const QList<QList<SystemToolCommand>> table{
        // Terminal: the desktop's chosen terminal, else xterm.
        {{QStringLiteral("x-terminal-emulator"), {}}, {QStringLiteral("xterm"), {}}},
        // Explorer: the desktop's file manager on the home folder.
        {{QStringLiteral("xdg-open"), {QDir::homePath()}}},
        {{QStringLiteral("nm-connection-editor"), {}}},
        {{QStringLiteral("pavucontrol"), {}}},
    };
    if (id < 0 || id >= table.size())
        return {};
    return table.at(id);
}

QStringList systemToolSearchPaths()
{
    static const QStringList folders{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                                     QStringLiteral("/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    return folders;
}

SystemToolCommand findSystemToolCommand(int id)
{
    for (const SystemToolCommand &candidate : systemToolCommands(id)) {
        QString found = QStandardPaths::findExecutable(candidate.program);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(candidate.program, systemToolSearchPaths());
        if (!found.isEmpty())
            return {found, candidate.arguments};
    }
    return {};
}

bool startSystemTool(int id, bool waitForStart)
{
    const SystemToolCommand command = findSystemToolCommand(id);
    if (command.isEmpty())
        return false;
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice(), QIODevice::Truncate);
    process.setStandardErrorFile(QProcess::nullDevice(), QIODevice::Truncate);
    // Qt's detached start forks twice and calls setsid(): the tool gets a
    // session of its own and is not the starter's child. It reports only
    // after the program was executed, which is all waitForStart asks; a child
    // kept for waiting would be killed with its QProcess when the call ends.
    Q_UNUSED(waitForStart)
    return process.startDetached();
}

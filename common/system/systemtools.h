#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The tools a technician at the box may open from the programs' own user
// interfaces. The table is built once, on first use, and never changes; all
// functions may be called from any thread.

// One way to run a tool: the program to look for (in a found command its
// full path) and its arguments, each passed as one argument.
struct SystemToolCommand
{
    QString program;
    QStringList arguments;

    bool isEmpty() const { return program.isEmpty(); }
};

enum SystemTool : int { Terminal = 0, Explorer = 1, NetworkSettings = 2, AudioSettings = 3 };

// The candidates of a tool in the order they are tried; empty for an
// unknown id.
QList<SystemToolCommand> systemToolCommands(int id);
// Folders searched after the search path (PATH).
QStringList systemToolSearchPaths();
// The first candidate whose program is found, with its full path; an empty
// command when none is.
SystemToolCommand findSystemToolCommand(int id);
// Starts the tool as a process of its own: detached, in a new session (so
// outside the starter's process group and not ended with it), with its
// standard streams on the null device. The call returns once the program was
// executed (or failed to be), with or without waitForStart. True when started.
bool startSystemTool(int id, bool waitForStart = false);

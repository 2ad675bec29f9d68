#pragma once

#include <QByteArray>
#include <QString>

// Run a command line (split into program and arguments by Qt's rules, never
// through a shell) and wait at most 30 s. Failures are ignored: a program that
// does not start or does not end in time gives what was read so far.
// Both block the calling thread.
void runCommandAndWait(const QByteArray &commandLine);
QString runCommandAndReadOutput(const QByteArray &commandLine);

#pragma once

#include <QString>
#include <QStringList>

// A service's command line is kept as an argument list and never handed to a
// shell. Command lines arrive as one text (the launcher command line the
// paths build, or a path given by a package), in which the program path is
// not quoted and may hold blanks; this is the one rule that splits them:
// - a text that begins with a double quote is split like a shell word list
//   (QProcess::splitCommand: blanks separate, double quotes group, """ is a
//   literal quote);
// - otherwise the program runs up to the first blank followed by '-' (the
//   first option) or to the end, and the rest is split as above.
QStringList splitServiceCommandLine(const QString &commandLine);

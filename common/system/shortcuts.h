#pragma once

#include <QString>

namespace SystemSpecific {

// Writes a desktop entry (the Linux form of a shell link) at shortcutPath.
// The command line is split at its first blank: the target program, then the
// arguments (split at blanks, double quotes grouping as QProcess::splitCommand
// does), and each is written as one quoted Exec argument, so nothing in them
// is taken for a field code or shell syntax. An empty
// description writes no Comment; an empty icon path uses the target. The
// entry's Name is the file's name without ".desktop". True when the file was
// written (atomically). Any thread.
bool createShortcut(const QString &shortcutPath, const QString &commandLine, const QString &description,
                    const QString &iconPath);

} // namespace SystemSpecific

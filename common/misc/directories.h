#pragma once

#include <QDir>
#include <QString>

// Start-up check of the standard folders, in a fixed order. A folder that
// cannot be created or made writable ends the process with exit code 1, so
// that the watchdog or an elevated tool can repair it. programName names the
// program's own log folder. Runs on the main thread before other threads.
// The folders that the tools' group writes into (the data root among them)
// end up the caller's (taken over when it is root) and sticky: a member adds
// to them but moves away nothing that is not its own.
void createStandardDirectories(const QString &programName);

// Makes those of the standard folders that exist sticky, as
// createStandardDirectories does (programName's log folder with them, none
// when it is empty).
void keepSharedEntriesInPlace(const QString &programName);

// Creates the folder (made writable for the tools when writable is set) or
// checks an existing one; exits with 1 where it cannot.
void ensureDirectory(const QString &path, bool writable);

// Removes everything inside the folder; stops at the first failure.
bool cleanDirectory(const QDir &folder);

// Copies the source tree to target, re-creating symbolic links as relative
// links and copying plain files (without overwriting unless asked). A link
// whose target leaves the source tree is refused with a warning and fails the
// copy. Does not change the working directory.
bool mirrorDirectoryAsLinks(const QString &source, const QString &target, bool overwrite);

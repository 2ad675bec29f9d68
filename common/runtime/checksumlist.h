#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

// Checksum lists of installed folders: a file "ov.md5" in the folder with one
// line per file below it, "<lower-case hex digest> <relative path>\n", sorted
// by path. The package installer, the bootstrapper and the watchdog write
// them; the agent's box status walks the folder again and compares.
//
// The digest is MD5 with a fixed salt appended. The salt only tells our lists
// apart from plain md5sum output: it is no secret and gives no protection
// against someone who can change the files, since every program carries it.
//
// All functions are re-entrant and may run on any thread; they read the file
// system without locking and block for as long as reading the tree takes.

// The file name every writer and reader of the system passes.
inline constexpr char checksumFileName[] = "ov.md5";

// Suffixes (QFileInfo::suffix, compared case-sensitively) of the files left
// out when text types are skipped: caches, data and the lists themselves.
const QStringList &checksumSkippedSuffixes();

// The one rule of what a checksum walk lists, shared by the writers and the
// box status reader: a hidden entry (its name starts with a full stop), a
// symbolic link or anything that is neither a plain file nor a folder is never
// listed; with skipTextTypes a folder named "qmlc" (compiled QML caches,
// rewritten at run time) and a file with one of the skipped suffixes are left
// out as well. Folders that pass are walked.
bool isListedInChecksums(const QFileInfo &entry, bool skipTextTypes);

// MD5 over the file's bytes, followed by the salt when salted. Streams the
// file. Empty when the file cannot be opened for reading.
QByteArray fileMd5(const QString &filePath, bool salted);

// Relative path ("/" between levels, no leading separator) to digest for every
// listed file below the folder. Empty for a missing or unreadable folder; an
// unreadable file is listed with an empty digest. Hashes up to four files at
// a time on threads of its own.
QMap<QString, QByteArray> directoryChecksums(const QString &folderPath, bool salted,
                                             bool skipTextTypes);

// Writes the list of the folder under fileName into the folder. The new list
// is written to a hidden file beside it and replaces the old one in a single
// rename, so a reader (or a crash at any point) finds either the complete old
// list or the complete new one. The walk runs before anything is written:
// without skipTextTypes an existing list is itself listed with its old
// digest. Logs failures critically on "misccommon" and returns false; the old
// list then stays as it was. Two writers of one folder's list must not run
// at the same time.
[[nodiscard]] bool writeChecksumFile(const QDir &folder, const QString &fileName, bool salted,
                                     bool skipTextTypes);

#pragma once

#include <QString>

// Packages as the updater installs them: from its private package folder
// (UpdateDownloader::packagesFolder, 0700, the updater's own), checked again
// right before the installation. The update table only names the file, and it
// lies in the database folder, which the tools' group may write: a row that
// names another file, or a package changed after its checks, must not run as
// the installer's account.
//
// When a downloaded package has passed its checks, record() writes its
// SHA-256 beside it ("<file>.sha256"); its signature "<file>.sig" stays beside
// it too when a signing key is installed. refusal() then finds the package in
// the folder, its content unchanged and, with a key, its signature valid.
namespace VerifiedPackage {

bool record(const QString &file);
// Why the package may not be installed; empty when it may. The checks read
// the package through one open file, handed to descriptor (the caller's to
// close) when it may be installed, so that the installation reads the bytes
// that were checked.
QString refusal(const QString &file, int *descriptor = nullptr);
// A package given on the command line, copied with its signature into the
// package folder as "local-<number>-<name>", so that what was checked is what
// is installed. Empty (with why) when it cannot be copied.
QString adopt(const QString &file, int number, QString *why);
// Where adopt() puts its copy of file; empty without a package folder.
QString adoptedCopy(const QString &file, int number);
// The package with its record and signature; nothing outside the package
// folder (a row of the table may name any file).
void remove(const QString &file);

} // namespace VerifiedPackage

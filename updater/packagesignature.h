#pragma once

#include <QString>

// The signature rule of update packages. A box whose operator placed a public
// key (PEM) as "update-signing.pem" in the secrets folder installs only
// packages with a matching detached SHA-256 signature ("openssl dgst -sha256
// -sign key.pem -out package.sig package"). The key is a file, not a setting,
// so the server cannot clear it; it counts only when owned by root or by the
// updater's own account and writable by nobody else, in a folder that
// nobody else can change (nor any folder above it); a key that is there but
// does not count, or a key folder that others could change, refuses every
// package.
namespace PackageSignature {

enum class KeyState { None, Usable, Unusable };

QString keyPath();
// why: the reason when Unusable.
KeyState keyState(QString *why = nullptr);

// Checks signatureFile against file with the key at keyPath(). why: the
// reason of a refusal.
bool verify(const QString &file, const QString &signatureFile, QString *why);
// The same check on the open file fd (read from its start, whatever its
// position), which file names in the texts: whoever then reads through fd
// reads the bytes that were checked.
bool verifyOpenFile(int fd, const QString &file, const QString &signatureFile, QString *why);

} // namespace PackageSignature

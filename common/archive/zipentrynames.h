#pragma once

#include <QList>
#include <QString>

struct QuaZipFileInfo64;

// The check of an archive's entry names before anything is extracted: every
// entry must land inside the extraction folder, whatever the archive says.
namespace zipentrynames {

// The name as a path below the extraction folder: leading "./" removed, and
// the final "/" of a folder entry. Empty, with the reason, for a name that
// could leave the folder or name it in more than one way: a backslash (a
// Windows separator), a leading "/", a drive letter, an empty, "." or ".."
// component, or a NUL character. "./" alone gives an empty name and no
// reason: it names the folder itself.
QString normalized(const QString &name, QString *reason);

// Why the archive must not be extracted, or empty when it may: an unsafe
// name, two entries that land on the same path (folder entries may repeat),
// or an entry that lies below a symbolic-link entry and would be written
// through the link.
QString firstProblem(const QList<QuaZipFileInfo64> &entries);

} // namespace zipentrynames

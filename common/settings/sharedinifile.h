#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Writes values into an INI file that several programs update, keeping what
// the others wrote (QSettings' format; keys "section/key").
//
// A writer killed at any point never stalls the next one: writers are kept
// apart by a kernel lock on ".<file>.lock" beside the file, which dies with
// its holder, and the file is replaced whole by a rename of a copy that holds
// the new values, so it is always either the old or the new file (but for
// a file another user made in a sticky folder, which only its owner could
// replace: that one is written over in place). What a
// killed writer left ("<file>." followed by anything: copies, and the lock
// files and temporaries of QSettings' own writes) is removed by the next
// writer. The file and its copies get the tools' group mode 0660.
//
// Blocks for the write; any thread.
class SharedIniFile
{
public:
    // False when the file could not be written; it then stays as it was.
    [[nodiscard]] static bool write(const QString &path, const QMap<QString, QVariant> &values);
};

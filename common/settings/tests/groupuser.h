#pragma once

#include "testsupport/boxroot.h"
#include "testsupport/otheruser.h"
#include "testsupport/subprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

// The tools' group of the tests run by root: nogroup, so that nobody (below)
// is in it. Call before the first store is opened.
inline void useNogroupAsToolsGroup()
{
    if (::geteuid() == 0)
        qputenv("ORVANTA_TOOLS_GROUP", "nogroup");
}

// Root may write any file, so a test that needs a store it cannot write runs
// its helper as nobody in the group nogroup (see useNogroupAsToolsGroup).
// The box's folders above `folder` are opened for passing.
// Run by a user other than root, the helper simply runs as that user.
// program: the path of a helper program (helperPath()).
inline ov::test::ProcessResult runAsGroupUser(const QString &folder, const QString &program,
                                              const QStringList &arguments,
                                              const QProcessEnvironment &environment =
                                                      QProcessEnvironment::systemEnvironment())
{
    if (::geteuid() != 0)
        return ov::test::runProgram(program, arguments, environment);
    const QString prefix = ov::test::boxRoot().prefix();
    for (QString dir = folder; dir.startsWith(prefix); dir = QFileInfo(dir).absolutePath()) {
        struct stat st;
        const QByteArray native = QFile::encodeName(dir);
        if (::stat(native.constData(), &st) == 0 && !(st.st_mode & S_ISGID))
            ::chmod(native.constData(), (st.st_mode & 07777) | 0711);
        if (dir == prefix)
            break;
    }
    return ov::test::runHelperAsNobody(QFileInfo(program).fileName(), arguments, environment);
}

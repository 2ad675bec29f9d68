/*
 * Asks stat for the mode, so a symbolic link yields its target's bits.
 */
#include "testsupport/filemodes.h"

#include <QFile>

namespace ov::test {

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace ov::test

/*
 * Walks from each given folder up to top, adds the search right where it is missing and notes the
 * mode from before; the destructor puts the noted modes back. A problem with one folder clears
 * m_valid but does not stop the others, and changes made until then are still undone.
 */
#include "testsupport/passageforotherusers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ov::test {

PassageForOtherUsers::PassageForOtherUsers(const QString &top, const QStringList &folders)
{
    const QString root = QDir::cleanPath(QFileInfo(top).absoluteFilePath());
    for (const QString &folder : folders) {
        QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        // The slash keeps a sibling out: "/box/run2" is not below "/box/run".
        if (path != root && !path.startsWith(root + QLatin1Char('/'))) {
            m_valid = false;
            continue;
        }
        for (;;) {
            const QByteArray native = QFile::encodeName(path);
            struct stat info
            {
            };
            if (::stat(native.constData(), &info) != 0) {
                m_valid = false;
                break;
            }
            // Includes the setuid, setgid and sticky bits, so that neither chmod loses them.
            const mode_t before = info.st_mode & 07777;
            const mode_t wanted = before | S_IXGRP | S_IXOTH;
            // For example, 0700 becomes 0711. A folder reached again through a second path already
            // has both bits, so it is noted once, with its original mode.
            if (wanted != before) {
                if (::chmod(native.constData(), wanted) == 0)
                    m_changed.append({native, before});
                else
                    m_valid = false;
            }
            if (path == root)
                break;
            path = QFileInfo(path).absolutePath();
        }
    }
}

PassageForOtherUsers::~PassageForOtherUsers()
{
    for (auto it = m_changed.crbegin(); it != m_changed.crend(); ++it)
        (void)::chmod(it->first.constData(), it->second);
}

} // namespace ov::test

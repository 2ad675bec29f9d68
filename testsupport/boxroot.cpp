/*
 * Points the whole process at a temporary folder through an environment variable, and builds an
 * installation's folders inside it.
 */
#include "testsupport/boxroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <sys/stat.h>

namespace ov::test {

BoxRoot::BoxRoot()
    : m_dir(QDir::tempPath() + QStringLiteral("/ovbox-XXXXXX"))
{
    qputenv("ORVANTA_PATH_PREFIX", m_dir.path().toLocal8Bit());
}

QString BoxRoot::installRoot() const
{
    return prefix() + QStringLiteral("/opt/orvanta");
}

QString BoxRoot::dataRoot() const
{
    return prefix() + QStringLiteral("/opt/orvanta/data");
}

bool BoxRoot::makeInstallRoot() const
{
    return makeInstalledFolder(prefix(), installRoot());
}

bool makeInstalledFolder(const QString &top, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // mkpath's modes depend on the umask, so each level is set again, from folder upwards until
    // the path is no longer than top: for top /tmp/b and folder /tmp/b/opt/orvanta that is
    // orvanta, then opt.
    for (QString path = QDir::cleanPath(folder); path.size() > QDir::cleanPath(top).size();
         path = QFileInfo(path).path()) {
        if (::chmod(QFile::encodeName(path).constData(), 0755) != 0)
            return false;
    }
    return true;
}

BoxRoot &boxRoot()
{
    static BoxRoot root;
    return root;
}

} // namespace ov::test

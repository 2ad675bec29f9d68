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
    if (!QDir().mkpath(installRoot()))
        return false;
    for (QString folder = installRoot(); folder.size() > prefix().size(); folder = QFileInfo(folder).path()) {
        if (::chmod(QFile::encodeName(folder).constData(), 0755) != 0)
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

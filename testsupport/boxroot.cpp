#include "testsupport/boxroot.h"

#include <QtGlobal>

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

BoxRoot &boxRoot()
{
    static BoxRoot root;
    return root;
}

} // namespace ov::test

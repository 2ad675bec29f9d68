/*
 * Makes the data folder and its temporary folder group-writable for a test, and gives the data
 * folder its former owner, group and mode back on destruction.
 */
#include "testsupport/groupwritabletmp.h"

#include "base/paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ov::test {

GroupWritableTmp::GroupWritableTmp(uid_t tmpOwner, gid_t group)
{
    const QByteArray data = QFile::encodeName(QDir::cleanPath(QString::fromStdString(paths::getDataDir())));
    const QByteArray tmp = QFile::encodeName(QDir::cleanPath(QString::fromStdString(paths::getTmpDir())));
    struct stat before
    {
    };
    if (!QDir().mkpath(QFile::decodeName(tmp)) || ::stat(data.constData(), &before) != 0)
        return;
    // Must be read before the chown below, since the destructor restores these values.
    m_dataOwner = before.st_uid;
    m_dataGroup = before.st_gid;
    m_dataMode = before.st_mode & 07777;
    // The chain stops at the first failing call, so m_valid means all four succeeded.
    m_valid = ::chown(data.constData(), 0, group) == 0 && ::chmod(data.constData(), 02770) == 0
        && ::chown(tmp.constData(), tmpOwner, group) == 0 && ::chmod(tmp.constData(), 02770) == 0;
}

GroupWritableTmp::~GroupWritableTmp()
{
    const QByteArray data = QFile::encodeName(QDir::cleanPath(QString::fromStdString(paths::getDataDir())));
    (void)::chown(data.constData(), m_dataOwner, m_dataGroup);
    (void)::chmod(data.constData(), m_dataMode);
}

} // namespace ov::test

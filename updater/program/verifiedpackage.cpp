/*
 * Ties a package to the bytes that passed its checks. A hash record is written beside the file,
 * either for a finished download or at the end of adopt(), and refusal() later compares the file
 * with that record and, when a key is present, with its signature. On success the caller can
 * receive the very descriptor that was checked. Everything works inside the updater's package
 * folder, and remove() clears a package together with its companions.
 */
#include "updater/program/verifiedpackage.h"

#include "updater/packagesignature.h"
#include "updater/program/updatedownloader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VerifiedPackage {

namespace {

const QString recordSuffix = QStringLiteral(".sha256");
const QString signatureSuffix = QStringLiteral(".sig");

// Gives 64 hex digits, or an empty array when the file cannot be opened or read.
QByteArray sha256(const QString &file)
{
    QFile in(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in))
        return QByteArray();
    return hash.result().toHex();
}

// The same of what fd holds, from its start.
QByteArray sha256(int fd)
{
    // Reading at explicit positions leaves the descriptor's own offset alone, so later readers
    // still start at byte 0. A file of 100000 bytes is read as 65536, then 34464, then 0, which
    // ends the loop.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char block[64 * 1024];
    for (off_t position = 0;;) {
        const ssize_t got = ::pread(fd, block, sizeof block, position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return hash.result().toHex();
        hash.addData(block, int(got));
        position += got;
    }
}

// A regular file of the updater's own, directly in its package folder.
bool liesInFolder(const QString &file)
{
    // lstat() does not follow a link, so a symbolic link fails the regular file test. Comparing
    // canonical parent folders accepts another spelling of the same folder but not a subfolder.
    const QString folder = UpdateDownloader::packagesFolder();
    struct stat info
    {
    };
    return !folder.isEmpty() && ::lstat(QFile::encodeName(file).constData(), &info) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::geteuid()
        && QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath();
}

bool copyFile(const QString &from, const QString &to)
{
    // QFile::copy() refuses to overwrite, so an older file of that name has to go first.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

bool record(const QString &file)
{
    // The hash is tested before the record is opened for writing, so an unreadable package leaves
    // an existing record untouched. The line end added here is trimmed again in refusal().
    const QByteArray hash = sha256(file);
    QFile out(file + recordSuffix);
    return !hash.isEmpty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(hash + '\n') > 0;
}

QString refusal(const QString &file, int *descriptor)
{
    if (!liesInFolder(file))
        return QStringLiteral("The package '%1' does not lie in the updater's own folder").arg(file);
    // One open file for every check and for the installation: whatever
    // the path names afterwards, the bytes checked are the bytes installed.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info
    {
    };
    // The first failing check sets the text and the later ones are skipped. The owner and type are
    // tested again on the descriptor, since the path may have changed after the folder test. The
    // signature check reports through this text alone; its return value is dropped.
    QString why;
    QFile recorded(file + recordSuffix);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        why = QStringLiteral("The package '%1' does not lie in the updater's own folder").arg(file);
    else if (!recorded.open(QIODevice::ReadOnly) || recorded.readAll().trimmed() != sha256(fd))
        why = QStringLiteral("The package '%1' is not the one that was checked").arg(file);
    else if (PackageSignature::keyState() != PackageSignature::KeyState::None)
        (void)PackageSignature::verifyOpenFile(fd, file, file + signatureSuffix, &why);
    // The descriptor passes to the caller only when nothing was refused and one was asked for; in
    // other cases an open one is closed here.
    if (why.isEmpty() && descriptor)
        *descriptor = fd;
    else if (fd >= 0)
        ::close(fd);
    return why;
}

QString adoptedCopy(const QString &file, int number)
{
    // For number 7 and /tmp/fix.zip the name is local-7-fix.zip. No separator is added, so the
    // folder text must end with a slash.
    const QString folder = UpdateDownloader::packagesFolder();
    return folder.isEmpty() ? QString()
                            : folder + QStringLiteral("local-%1-%2").arg(number).arg(QFileInfo(file).fileName());
}

QString adopt(const QString &file, int number, QString *why)
{
    const QString copy = adoptedCopy(file, number);
    if (copy.isEmpty()) {
        *why = QStringLiteral("The package folder cannot be made");
        return QString();
    }
    if (!copyFile(file, copy)) {
        *why = QStringLiteral("The package '%1' cannot be copied").arg(file);
        remove(copy);
        return QString();
    }
    // Removes a signature left by an earlier copy of the same name, which would not belong to this
    // package. A package without a signature is still adopted; refusal() decides whether one is
    // needed.
    QFile::remove(copy + signatureSuffix);
    if (QFileInfo::exists(file + signatureSuffix))
        copyFile(file + signatureSuffix, copy + signatureSuffix);
    if (!record(copy)) {
        *why = QStringLiteral("The package '%1' cannot be copied").arg(file);
        remove(copy);
        return QString();
    }
    return copy;
}

void remove(const QString &file)
{
    const QString folder = UpdateDownloader::packagesFolder();
    if (file.isEmpty() || folder.isEmpty()
        || QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath())
        return;
    // Missing companions do no harm, which lets adopt() use this to clear a half-made copy.
    QFile::remove(file);
    QFile::remove(file + recordSuffix);
    QFile::remove(file + signatureSuffix);
}

} // namespace VerifiedPackage

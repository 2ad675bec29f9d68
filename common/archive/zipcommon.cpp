#include "archive/zipcommon.h"

#include "archive/unzipper.h"
#include "base/paths.h"
#include "platform/folderpermissions.h"
#include "runtime/spotfileid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcZipCommon, "zipcommon")

namespace {

QString path(const std::string &folder)
{
    return QString::fromStdString(folder);
}

// One plain file name: the folder made from it must lie inside its parent
// and be no other spot's (".", "" or ".." would be the parent itself or
// above it).
bool isSafeName(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != QLatin1String(".") && !fileName.contains(QLatin1Char('/'))
            && !fileName.contains(QLatin1Char('\\')) && !fileName.contains(QLatin1String(".."))
            && !fileName.contains(QChar(0));
}

QString withoutFinalSeparator(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Extraction folders of earlier runs that were killed halfway.
QString partialPrefix(const QString &fileName)
{
    return QLatin1Char('.') + fileName + QLatin1String(".partial-");
}

void removeLeftovers(const QDir &parent, const QString &fileName)
{
    // Compared as text: the name may hold wildcard characters.
    const QString prefix = partialPrefix(fileName);
    const QStringList names = parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (name.startsWith(prefix))
            QDir(parent.filePath(name)).removeRecursively();
    }
}

// Puts the complete extraction in place of the folder in one step. An
// existing folder is swapped with it (renameat2 with RENAME_EXCHANGE), so the
// path always names a complete folder; the old content then lies at
// extracted and is removed. Where the file system cannot swap, the old
// folder is moved aside first: the path is briefly missing, never half full.
bool moveIntoPlace(const QString &extracted, const QString &folder)
{
    const QByteArray from = QFile::encodeName(extracted);
    const QByteArray to = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        return ::rename(from.constData(), to.constData()) == 0;

    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        QDir(extracted).removeRecursively();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    const QByteArray aside = from + ".old";
    if (::rename(to.constData(), aside.constData()) != 0)
        return false;
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        (void)::rename(aside.constData(), to.constData());
        errno = error;
        return false;
    }
    QDir(QFile::decodeName(aside)).removeRecursively();
    return true;
}

} // namespace

namespace zipcommon {

int zipType(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".asc.zip"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".font.zip"), Qt::CaseSensitive))
        return 1;
    if (fileName.endsWith(QLatin1String(".xplug.zip"), Qt::CaseInsensitive))
        return 2;
    return 0;
}

QString extractionDirectory(const QString &fileName)
{
    switch (zipType(fileName)) {
    case 1:
        return path(paths::getZipMediaDir()) + fileName + QLatin1Char('/');
    case 2:
        return path(paths::getQmlModulesDir()) + QString::number(spotFileIdFromName(fileName))
                + QLatin1Char('/');
    default:
        return path(paths::getZipSpotsDir()) + fileName + QLatin1Char('/');
    }
}

QString zipFileDirectory(const QString &fileName)
{
    switch (zipType(fileName)) {
    case 1:
        return path(paths::getArchiveContentDir()) + fileName;
    case 2:
        return path(paths::getPluginContentDir()) + fileName;
    default:
        return path(paths::getMediaBaseDir()) + fileName;
    }
}

bool unzipContentFile(const QString &fileName, bool remove)
{
    if (!isSafeName(fileName)) {
        qCCritical(lcZipCommon, "Refusing the content zip name '%s'", qUtf8Printable(fileName));
        return false;
    }
    const QString folder = extractionDirectory(fileName);
    const QString folderPath = withoutFinalSeparator(QDir::cleanPath(folder));

    if (remove) {
        QDir dir(folderPath);
        if (!dir.exists()) {
            qCWarning(lcZipCommon, "Directory corresponding to zip file '%s' does not exist",
                      qUtf8Printable(dir.absolutePath()));
            return false;
        }
        qCDebug(lcZipCommon, "Removing directory '%s'", qUtf8Printable(dir.absolutePath()));
        if (!dir.removeRecursively()) {
            qCWarning(lcZipCommon, "Could not remove directory '%s'", qUtf8Printable(dir.absolutePath()));
            return false;
        }
        return true;
    }

    qCDebug(lcZipCommon, "Creating directory '%s'", qUtf8Printable(folder));
    const QString parentPath = QFileInfo(folderPath).absolutePath();
    if (!QDir().mkpath(parentPath)) {
        qCCritical(lcZipCommon, "Could not create directory '%s'", qUtf8Printable(parentPath));
        return false;
    }
    const QDir parent(parentPath);
    removeLeftovers(parent, fileName);
    // It becomes the content folder: shared with the tools like the folders
    // the extraction makes inside it, not QTemporaryDir's private mode.
    const QString extracted = parent.filePath(partialPrefix(fileName)
                                              + QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QByteArray nativeExtracted = QFile::encodeName(extracted);
    if (::mkdir(nativeExtracted.constData(), 0770) != 0) {
        qCCritical(lcZipCommon, "Could not create directory '%s'", qUtf8Printable(extracted));
        return false;
    }
    (void)SystemSpecific::makeWritableForAll(nativeExtracted.toStdString());

    const QString zip = zipFileDirectory(fileName);
    qCDebug(lcZipCommon, "Unzipping '%s' to '%s'", qUtf8Printable(zip), qUtf8Printable(folder));
    Unzipper unzipper(nullptr, zip);
    QObject::connect(&unzipper, &Unzipper::err, [](const QString &message) {
        qCCritical(lcZipCommon, "Unzip Error: %s", qUtf8Printable(message));
    });
    bool ok = unzipper.extract(QuaZipDir(unzipper.zip()), QDir(extracted));
    if (ok) {
        (void)unzipper.createSymlinks();
        ok = moveIntoPlace(extracted, folderPath);
        if (!ok)
            qCCritical(lcZipCommon, "Could not move the extraction into '%s': %s", qUtf8Printable(folderPath),
                       strerror(errno));
    }
    if (!ok) {
        QDir(extracted).removeRecursively();
        qCCritical(lcZipCommon, "Failed to unzip file '%s'", qUtf8Printable(zip));
        return false;
    }
    qCDebug(lcZipCommon, "Unzip success %d, extracted %lld bytes", 1,
            static_cast<long long>(unzipper.extractedBytes()));
    return true;
}

} // namespace zipcommon

#include "runtime/checksumlist.h"

#include "runtime/misccommonlog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

namespace {

// Every list of every box depends on this text: changing it makes all
// installed lists read as damaged.
constexpr char checksumSalt[] = "oV4s!tQ9#zkM";
static_assert(sizeof(checksumSalt) - 1 == 12, "the salt has 12 characters");

const QLatin1String qmlCacheFolder("qmlc");

} // namespace

const QStringList &checksumSkippedSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral("qmlc"), QStringLiteral("jsc"), QStringLiteral("xml"), QStringLiteral("json"),
        QStringLiteral("txt"),  QStringLiteral("log"), QStringLiteral("md5"),
    };
    return suffixes;
}

bool isListedInChecksums(const QFileInfo &entry, bool skipTextTypes)
{
    const QString name = entry.fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || entry.isSymLink())
        return false;
    if (entry.isDir())
        return !(skipTextTypes && name == qmlCacheFolder);
    if (!entry.isFile())
        return false;
    return !(skipTextTypes && checksumSkippedSuffixes().contains(entry.suffix()));
}

QByteArray fileMd5(const QString &filePath, bool salted)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QByteArray();
    if (salted)
        hash.addData(checksumSalt, sizeof(checksumSalt) - 1);
    return hash.result();
}

QMap<QString, QByteArray> directoryChecksums(const QString &folderPath, bool salted, bool skipTextTypes)
{
    QMap<QString, QByteArray> checksums;
    const QFileInfo folderInfo(folderPath);
    if (!folderInfo.isDir() || !folderInfo.isReadable())
        return checksums;

    // Sockets, pipes and devices (QDir::System) are not even listed: reading
    // a pipe would block the walk.
    const QFileInfoList entries = QDir(folderPath).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
            QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (!isListedInChecksums(entry, skipTextTypes))
            continue;
        if (entry.isDir()) {
            const QString prefix = entry.fileName() + QLatin1Char('/');
            const QMap<QString, QByteArray> below =
                    directoryChecksums(entry.absoluteFilePath(), salted, skipTextTypes);
            for (auto it = below.cbegin(); it != below.cend(); ++it)
                checksums.insert(prefix + it.key(), it.value());
        } else {
            checksums.insert(entry.fileName(), fileMd5(entry.absoluteFilePath(), salted));
        }
    }
    return checksums;
}

bool writeChecksumFile(const QDir &folder, const QString &fileName, bool salted, bool skipTextTypes)
{
    const QMap<QString, QByteArray> checksums =
            directoryChecksums(folder.absolutePath(), salted, skipTextTypes);

    // Hidden, so that neither this walk nor a reader's lists it, also when a
    // killed writer left it behind; such leftovers are removed here.
    const QString hiddenPrefix = QLatin1Char('.') + fileName + QLatin1Char('.');
    const QStringList leftovers = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : leftovers) {
        if (name.startsWith(hiddenPrefix))
            QFile::remove(folder.absoluteFilePath(name));
    }

    QTemporaryFile file(folder.absoluteFilePath(hiddenPrefix + QStringLiteral("XXXXXX")));
    if (!file.open()) {
        qCCritical(lcRuntimeMisc, "Could not write checksum file");
        return false;
    }
    for (auto it = checksums.cbegin(); it != checksums.cend(); ++it) {
        const QByteArray line = it.value().toHex() + ' ' + it.key().toUtf8() + '\n';
        if (file.write(line) != line.size()) {
            qCCritical(lcRuntimeMisc, "Unexpected amount of bytes written when writing checksum file");
            return false;
        }
    }
    // Readable like the installed files it describes; on disk before it
    // replaces the old list, so that a power cut leaves one of the two.
    const QString target = folder.absoluteFilePath(fileName);
    if (!file.flush() || ::fsync(file.handle()) != 0
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther)
        || ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        qCCritical(lcRuntimeMisc, "Could not write checksum file");
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

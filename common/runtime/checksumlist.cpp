#include "runtime/checksumlist.h"

#include "runtime/misccommonlog.h"

#include <QFile>
#include <QPair>
#include <QVector>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <openssl/evp.h>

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
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    // OpenSSL's MD5 over large reads straight into one buffer: Qt's own MD5
    // is slower, and QCryptographicHash reads a device in 1 KiB steps.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_md5(), nullptr) != 1)
        return QByteArray();
    constexpr qint64 blockSize = 256 * 1024;
    std::vector<char> buffer(static_cast<size_t>(blockSize));
    for (;;) {
        const qint64 read = file.read(buffer.data(), blockSize);
        if (read < 0)
            return QByteArray();
        if (read == 0)
            break;
        if (EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<size_t>(read)) != 1)
            return QByteArray();
    }
    if (salted && EVP_DigestUpdate(hash.get(), checksumSalt, sizeof(checksumSalt) - 1) != 1)
        return QByteArray();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

namespace {

// The listed files below the folder: relative path and absolute path.
void collectListedFiles(const QString &folderPath, const QString &prefix, bool skipTextTypes,
                        QVector<QPair<QString, QString>> &files)
{
    const QFileInfo folderInfo(folderPath);
    if (!folderInfo.isDir() || !folderInfo.isReadable())
        return;
    // Sockets, pipes and devices (QDir::System) are not even listed: reading
    // a pipe would block the walk.
    const QFileInfoList entries = QDir(folderPath).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
            QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (!isListedInChecksums(entry, skipTextTypes))
            continue;
        if (entry.isDir())
            collectListedFiles(entry.absoluteFilePath(), prefix + entry.fileName() + QLatin1Char('/'),
                               skipTextTypes, files);
        else
            files.append({prefix + entry.fileName(), entry.absoluteFilePath()});
    }
}

} // namespace

QMap<QString, QByteArray> directoryChecksums(const QString &folderPath, bool salted, bool skipTextTypes)
{
    QVector<QPair<QString, QString>> files;
    collectListedFiles(folderPath, QString(), skipTextTypes, files);

    // A few files at a time: hashing, not reading, bounds a warm walk, and
    // one core hashes slower than the disk cache delivers.
    QVector<QByteArray> digests(files.size());
    std::atomic<int> next{0};
    const auto hashFiles = [&] {
        for (int i = next++; i < files.size(); i = next++)
            digests[i] = fileMd5(files.at(i).second, salted);
    };
    const int workers = std::min<int>({4, std::max(1, static_cast<int>(std::thread::hardware_concurrency())),
                                       static_cast<int>(files.size())});
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(hashFiles);
    hashFiles();
    for (std::thread &thread : threads)
        thread.join();

    QMap<QString, QByteArray> checksums;
    for (int i = 0; i < files.size(); ++i)
        checksums.insert(files.at(i).first, digests.at(i));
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

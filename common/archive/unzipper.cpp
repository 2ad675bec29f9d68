#include "archive/unzipper.h"

#include "archive/zipentrynames.h"
#include "base/fileutil.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTextCodec>

#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcUnzipper, "zip.unzipper")

namespace {

constexpr qint64 blockSize = 4096;
// Longer than any path the system can resolve.
constexpr qint64 maxLinkTextSize = 4096;

// Copies at most limit bytes; a source holding more fails.
bool copyData(QIODevice &source, QIODevice &destination, qint64 limit)
{
    qint64 copied = 0;
    char buffer[blockSize];
    while (!source.atEnd()) {
        const qint64 read = source.read(buffer, blockSize);
        if (read < 1)
            return false;
        copied += read;
        if (copied > limit)
            return false;
        if (destination.write(buffer, read) != read)
            return false;
    }
    return true;
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The full name of an entry of the folder. QuaZipDir::filePath would put
// "./" before the names of the root folder.
QString entryPathOf(const QuaZipDir &folder, const QString &name)
{
    const QString path = folder.path();
    if (path.isEmpty())
        return name;
    return path.endsWith(QLatin1Char('/')) ? path + name : path + QLatin1Char('/') + name;
}

// Free space where the folder is, or where it would be created.
qint64 availableBytes(QString folder)
{
    while (!QFileInfo::exists(folder) && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

Unzipper::Unzipper(QObject *parent, const QString &zipPath)
    : QObject(parent)
    , m_zip(zipPath)
{
    m_zip.setFileNameCodec(QTextCodec::codecForName("IBM437"));
    if (!open())
        return;
    const QList<QuaZipFileInfo64> entries = m_zip.getFileInfoList64();
    for (const QuaZipFileInfo64 &entry : entries)
        m_totalSize += static_cast<qint64>(entry.uncompressedSize);
    const QString problem = zipentrynames::firstProblem(entries);
    if (!problem.isEmpty())
        m_refusal = QStringLiteral("Refusing zip %1: %2").arg(QFileInfo(zipPath).absoluteFilePath(), problem);
}

Unzipper::~Unzipper()
{
    close();
}

bool Unzipper::open()
{
    if (m_zip.isOpen())
        return true;
    if (m_zip.getZipName().isEmpty() && !m_zip.getIoDevice()) {
        emit err(QStringLiteral("no update zip set"), true);
        return false;
    }
    const QString path = QFileInfo(m_zip.getZipName()).absoluteFilePath();
    qCDebug(lcUnzipper) << "parsing " << path;
    if (!m_zip.open(QuaZip::mdUnzip)) {
        emit err(QStringLiteral("could not open zip %1 in read (unzip) mode").arg(path), true);
        return false;
    }
    return true;
}

void Unzipper::close()
{
    if (m_zip.isOpen())
        m_zip.close();
}

qint64 Unzipper::uncompressedSize(const QString &prefix)
{
    qint64 size = 0;
    const QList<QuaZipFileInfo64> entries = m_zip.getFileInfoList64();
    for (const QuaZipFileInfo64 &entry : entries) {
        if (entry.name.startsWith(prefix))
            size += static_cast<qint64>(entry.uncompressedSize);
    }
    return size;
}

bool Unzipper::extract(const QuaZipDir &source, const QDir &target)
{
    if (!m_refusal.isEmpty()) {
        emit err(m_refusal, true);
        return false;
    }
    if (!m_zip.isOpen()) {
        emit err(QStringLiteral("could not open zip %1 in read (unzip) mode")
                         .arg(QFileInfo(m_zip.getZipName()).absoluteFilePath()),
                 true);
        return false;
    }
    m_root = QDir::cleanPath(target.absolutePath());

    const qint64 needed = uncompressedSize(source.path());
    const qint64 available = availableBytes(m_root);
    if (available >= 0 && needed > available) {
        emit err(QStringLiteral("Not enough free space in '%1' to extract %2 bytes").arg(m_root).arg(needed),
                 true);
        return false;
    }

    return extractFolder(source, target);
}

bool Unzipper::isSafeDestination(const QString &path, const QString &root) const
{
    const QString cleaned = QDir::cleanPath(path);
    if (!isInside(cleaned, root))
        return false;
    // Every existing part below the root, the entry itself included.
    QString part = root;
    const QStringList components = cleaned.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        part += QLatin1Char('/') + component;
        const QFileInfo info(part);
        if (info.isSymLink())
            return false;
        if (!info.exists())
            break;
    }
    return true;
}

bool Unzipper::extractFolder(const QuaZipDir &source, const QDir &target)
{
    bool ok = true;
    const QStringList folders = source.entryList(QDir::Dirs, QDir::Unsorted);
    for (const QString &folder : folders) {
        const QString name = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
        const QString path = QDir::cleanPath(target.absoluteFilePath(name));
        if (!isSafeDestination(path, m_root)) {
            emit err(QStringLiteral("Refusing to write through a symbolic link at '%1'").arg(path), true);
            return false;
        }
        if (!target.exists(name) && !target.mkdir(name)) {
            emit err(QStringLiteral("Could not create directory '%1'")
                             .arg(target.absolutePath() + QLatin1Char('/') + name),
                     true);
            return false;
        }
        if (!extractFolder(QuaZipDir(&m_zip, entryPathOf(source, folder)), QDir(path)))
            ok = false;
    }

    const QStringList files = source.entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : files) {
        if (!extractFile(source, target, name))
            return false;
    }
    return ok;
}

bool Unzipper::extractFile(const QuaZipDir &source, const QDir &target, const QString &name)
{
    qCDebug(lcUnzipper, "Extracting file '%s'", qUtf8Printable(name));

    // Entries are looked up by their full name, "./" included; only the
    // destination leaves it out (the folder "./" is the target itself).
    const QString entryPath = entryPathOf(source, name);
    QuaZipFile file(&m_zip);
    if (!m_zip.setCurrentFile(entryPath) || !file.open(QIODevice::ReadOnly)
        || file.getZipError() != UNZ_OK) {
        emit err(QStringLiteral("Could not open file '%1' in zip archive").arg(entryPath), true);
        return false;
    }
    if (file.getActualFileName().isEmpty())
        return true;

    QuaZipFileInfo64 info;
    m_zip.getCurrentFileInfo(&info);
    const QString destination = QDir::cleanPath(target.absoluteFilePath(name));
    const auto readFailed = [&] {
        file.close();
        return file.getZipError() != UNZ_OK;
    };

    if (fileutil::isSymlinkMode(info.externalAttr >> 16)) {
        const QByteArray linkText = file.read(maxLinkTextSize + 1);
        if (linkText.size() > maxLinkTextSize || readFailed()) {
            emit err(QStringLiteral("Could not read the symbolic link '%1' in zip archive").arg(entryPath), true);
            return false;
        }
        if (m_links.contains(destination)) {
            emit err(QStringLiteral("Syslink '%1' exists twice").arg(destination), true);
            return false;
        }
        m_links.insert(destination, Link{QString::fromUtf8(linkText), m_root});
        return true;
    }

    if (!isSafeDestination(destination, m_root)) {
        emit err(QStringLiteral("Refusing to write through a symbolic link at '%1'").arg(destination), true);
        return false;
    }
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCCritical(lcUnzipper, "Could not create directory '%s'", qUtf8Printable(folder));
        return false;
    }

    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit err(QStringLiteral("Could not open file '%1' for writing").arg(destination), true);
        return false;
    }
    const qint64 declared = static_cast<qint64>(info.uncompressedSize);
    if (!copyData(file, out, declared) || readFailed()) {
        emit err(QStringLiteral("IO error while writing to file '%1'").arg(destination), true);
        return false;
    }
    out.setPermissions(info.getPermissions() | QFileDevice::ReadOwner | QFileDevice::ReadUser
                       | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    out.close();
    m_extractedBytes += declared;
    emit progressChanged();
    return true;
}

bool Unzipper::createSymlinks()
{
    bool ok = true;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        const QString &linkPath = it.key();
        const Link &link = it.value();
        if (!isSafeDestination(linkPath, link.root) || !leadsInside(linkPath, link)) {
            emit err(QStringLiteral("Refusing the symbolic link '%1' to '%2': it leads outside '%3'")
                             .arg(linkPath, link.text, link.root),
                     true);
            ok = false;
            continue;
        }
        const QByteArray nativeLink = QFile::encodeName(linkPath);
        // A link left by an earlier extraction of the same package is
        // replaced; any other entry in the way stays and fails the link.
        if (QFileInfo(linkPath).isSymLink())
            ::unlink(nativeLink.constData());
        if (::symlink(QFile::encodeName(link.text).constData(), nativeLink.constData()) != 0) {
            emit err(QStringLiteral("Could not create the symbolic link '%1'").arg(linkPath), true);
            ok = false;
        }
    }
    return ok;
}

bool Unzipper::leadsInside(const QString &linkPath, const Link &link) const
{
    // An absolute target cannot stay inside a folder that is moved after the
    // extraction (content zips are extracted aside and renamed into place).
    if (link.text.isEmpty() || QDir::isAbsolutePath(link.text) || link.text.contains(QChar(0)))
        return false;
    // Resolved step by step as the system will, never leaving the folder on
    // the way: a step through another link (one on disk or one still to be
    // made) is refused, since where it leads is not known from the text and
    // chains could climb out.
    QString current = QFileInfo(linkPath).absolutePath();
    const QStringList components = link.text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < components.size(); ++i) {
        const QString &component = components.at(i);
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            current = QFileInfo(current).absolutePath();
        } else {
            current += QLatin1Char('/') + component;
            const bool last = i == components.size() - 1;
            if (!last && (QFileInfo(current).isSymLink() || m_links.contains(current)))
                return false;
        }
        if (!isInside(current, link.root))
            return false;
    }
    return true;
}

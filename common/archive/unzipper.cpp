#include "archive/unzipper.h"

#include "archive/codepage437codec.h"
#include "archive/crc32.h"
#include "archive/zipentrynames.h"
#include "base/fileutil.h"
#include "platform/folderpermissions.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <cerrno>
#include <limits>
#include <optional>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUnzipper, "zip.unzipper")

namespace {

// Large enough that a copy costs few calls into the inflater and the file
// system, fixed so that memory use does not grow with the entry.
constexpr qint64 blockSize = 256 * 1024;
// Longer than any path the system can resolve.
constexpr qint64 maxLinkTextSize = 4096;

// Copies at most limit bytes through buffer (blockSize bytes); a source
// holding more fails.
bool copyData(QIODevice &source, QIODevice &destination, qint64 limit, char *buffer)
{
    qint64 copied = 0;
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

// Declared sizes are the archive's word: any 64-bit value. Sums stop at the
// largest size instead of wrapping, so no set of entries can add up to less
// than one of them.
qint64 clampedSize(quint64 size)
{
    return size > static_cast<quint64>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                           : static_cast<qint64>(size);
}

qint64 addSize(qint64 sum, quint64 size)
{
    const qint64 add = clampedSize(size);
    return sum > std::numeric_limits<qint64>::max() - add ? std::numeric_limits<qint64>::max() : sum + add;
}

// The folder's path as entry names start with it ("b/"), "" for the root.
QString folderPrefix(const QString &folder)
{
    QString path = folder;
    for (;;) {
        if (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        else if (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        else
            break;
    }
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path == QLatin1String("."))
        return QString();
    return path + QLatin1Char('/');
}

// The entry's path below the folder of prefix, without "./" and a final "/";
// empty for an entry outside that folder and for the folder itself.
QString relativeEntryPath(const QString &name, const QString &prefix)
{
    QString reason;
    const QString path = zipentrynames::normalized(name, &reason);
    if (prefix.isEmpty() || path.isEmpty())
        return path;
    return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
}

// "a/b" for "a/b/c", "" for a name at the top.
QString parentOf(const QString &relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString(QLatin1String("")) : relative.left(slash);
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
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

Unzipper::Unzipper(QObject *parent, const QString &zipPath, int descriptor)
    : QObject(parent)
    , m_archive(zipPath)
{
    m_archive.setDescriptor(descriptor);
    if (!zipPath.isEmpty())
        m_zip.setIoDevice(&m_archive);
    m_zip.setFileNameCodec(CodePage437Codec::instance());
    if (!open())
        return;
    m_entries = m_zip.getFileInfoList64();
    for (const QuaZipFileInfo64 &entry : qAsConst(m_entries))
        m_totalSize = addSize(m_totalSize, entry.uncompressedSize);
    const QString problem = zipentrynames::firstProblem(m_entries);
    if (!problem.isEmpty())
        m_refusal = QStringLiteral("Refusing zip %1: %2").arg(QFileInfo(zipPath).absoluteFilePath(), problem);
}

Unzipper::~Unzipper()
{
    close();
}

bool Unzipper::open()
{
    m_errorReported = false;
    if (m_zip.isOpen())
        return true;
    if (!m_zip.getIoDevice()) {
        reportError(QStringLiteral("no update zip set"), true);
        return false;
    }
    const QString path = QFileInfo(m_archive.fileName()).absoluteFilePath();
    qCDebug(lcUnzipper) << "parsing " << path;
    if (!m_zip.open(QuaZip::mdUnzip)) {
        reportError(QStringLiteral("could not open zip %1 in read (unzip) mode").arg(path), true);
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
    for (const QuaZipFileInfo64 &entry : qAsConst(m_entries)) {
        if (entry.name.startsWith(prefix))
            size = addSize(size, entry.uncompressedSize);
    }
    return size;
}

bool Unzipper::extract(const QuaZipDir &source, const QDir &target)
{
    m_errorReported = false;
    if (!m_refusal.isEmpty()) {
        reportError(m_refusal, true);
        return false;
    }
    if (!m_zip.isOpen()) {
        reportError(QStringLiteral("could not open zip %1 in read (unzip) mode")
                        .arg(QFileInfo(m_archive.fileName()).absoluteFilePath()),
                    true);
        return false;
    }
    m_root = QDir::cleanPath(target.absolutePath());

    const QString prefix = folderPrefix(source.path());
    qint64 needed = 0;
    int listedFiles = 0;
    for (const QuaZipFileInfo64 &entry : qAsConst(m_entries)) {
        const QString path = relativeEntryPath(entry.name, prefix);
        if (path.isEmpty())
            continue;
        needed = addSize(needed, entry.uncompressedSize);
        if (!entry.name.endsWith(QLatin1Char('/')))
            ++listedFiles;
    }
    const qint64 available = availableBytes(m_root);
    if (available >= 0 && needed > available) {
        reportError(QStringLiteral("Not enough free space in '%1' to extract %2 bytes").arg(m_root).arg(needed),
                 true);
        return false;
    }

    return extractEntries(prefix, target, listedFiles);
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

bool Unzipper::extractEntries(const QString &prefix, const QDir &target, int listedFiles)
{
    // One walk over the archive's directory in its own order; a folder is
    // made when its first entry needs it. What ends early is kept per folder
    // (relative paths, "" for the target itself): a failed file ends the
    // remaining files of its folder, a folder that cannot be made ends the
    // folder that holds it.
    QSet<QString> made{QString()};
    QSet<QString> filesEnded;
    QSet<QString> foldersEnded;
    const auto ended = [&](const QString &relative, bool isFile) {
        if (isFile && filesEnded.contains(parentOf(relative)))
            return true;
        for (QString folder = parentOf(relative);; folder = parentOf(folder)) {
            if (foldersEnded.contains(folder))
                return true;
            if (folder.isEmpty())
                return false;
        }
    };

    bool ok = true;
    int handledFiles = 0;
    // The walk meets the entries in the order of the listing read at
    // construction, whose names were checked then; decoding each entry's
    // details anew (its time stamp reads the time zone) costs about a
    // seventh of an extraction of small files.
    int index = 0;
    for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile(), ++index) {
        if (m_stopCheck && m_stopCheck()) {
            reportError(QStringLiteral("Extraction was stopped"), true);
            return false;
        }
        if (index >= m_entries.size()) {
            reportError(QStringLiteral("Could not open file '%1' in zip archive").arg(m_zip.getCurrentFileName()),
                     true);
            return false;
        }
        const QuaZipFileInfo64 &info = m_entries.at(index);
        const QString relative = relativeEntryPath(info.name, prefix);
        if (relative.isEmpty())
            continue;
        const bool isFolder = info.name.endsWith(QLatin1Char('/'));
        if (!isFolder)
            ++handledFiles;
        if (ended(relative, !isFolder)) {
            ok = false;
            continue;
        }
        const QString folder = isFolder ? relative : parentOf(relative);
        const QString failedFolder = makeFolders(folder, target, &made);
        if (!failedFolder.isNull()) {
            foldersEnded.insert(parentOf(failedFolder));
            ok = false;
            continue;
        }
        if (!isFolder && !extractFile(info, target, relative)) {
            filesEnded.insert(parentOf(relative));
            ok = false;
        }
    }
    if (m_zip.getZipError() != UNZ_OK) {
        reportError(QStringLiteral("Could not read the directory of zip %1")
                        .arg(QFileInfo(m_archive.fileName()).absoluteFilePath()),
                    true);
        return false;
    }
    // The walk and the listing read at construction must agree on what the
    // folder holds, or an entry was silently passed over.
    if (handledFiles != listedFiles) {
        reportError(QStringLiteral("Extracted %1 of the %2 files of zip %3")
                        .arg(handledFiles)
                        .arg(listedFiles)
                        .arg(QFileInfo(m_archive.fileName()).absoluteFilePath()),
                    true);
        return false;
    }
    return ok;
}

QString Unzipper::makeFolders(const QString &relative, const QDir &target, QSet<QString> *made)
{
    if (made->contains(relative))
        return QString();
    const QString parent = parentOf(relative);
    const QString failed = makeFolders(parent, target, made);
    if (!failed.isNull())
        return failed;

    // The folder above was made or checked by this walk, and links are only
    // created after it: the folder itself is all that is left to look at,
    // once mkdir has found something in its place.
    const QString path = QDir::cleanPath(target.absoluteFilePath(relative));
    const auto refuse = [&] {
        reportError(QStringLiteral("Refusing to write through a symbolic link at '%1'").arg(path), true);
        return relative;
    };
    if (!isInside(path, m_root))
        return refuse();
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), m_programTree ? 0755 : 0770) == 0) {
        // Content is shared with the tools that read it, whatever user they
        // run as, and with nobody else; programs are nobody's to change.
        if (m_programTree)
            (void)::chmod(native.constData(), 0755);
        else
            (void)SystemSpecific::makeWritableForAll(native.toStdString());
    } else {
        struct stat status;
        const bool found = errno == EEXIST && ::lstat(native.constData(), &status) == 0;
        if (found && S_ISLNK(status.st_mode))
            return refuse();
        if (!found || !S_ISDIR(status.st_mode)) {
            reportError(QStringLiteral("Could not create directory '%1'").arg(path), true);
            return relative;
        }
    }
    made->insert(relative);
    return QString();
}

qint64 Unzipper::entryDataStart()
{
    // Opened raw, the unzip code only reads the entry's local header and
    // tells where its data begin.
    unzFile unz = m_zip.getUnzFile();
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(unz, &method, &level, 1) != UNZ_OK)
        return -1;
    const qint64 start = qint64(unzGetCurrentFileZStreamPos64(unz));
    return unzCloseCurrentFile(unz) == UNZ_OK ? start : -1;
}

bool Unzipper::copyEntryData(const QuaZipFileInfo64 &info, qint64 start, QIODevice &out)
{
    const qint64 compressed = clampedSize(info.compressedSize);
    const qint64 declared = clampedSize(info.uncompressedSize);
    if (start < 0 || start > m_archive.size() || compressed > m_archive.size() - start)
        return false;
    if (!m_copyBuffer)
        m_copyBuffer.reset(new char[size_t(blockSize)]);
    if (!m_inputBuffer)
        m_inputBuffer.reset(new char[size_t(blockSize)]);
    char *const input = m_inputBuffer.get();
    quint32 crc = 0;
    if (info.method == 0) {
        if (compressed != declared)
            return false;
        for (qint64 done = 0; done < compressed;) {
            const qint64 got = m_archive.readAt(start + done, input, qMin(blockSize, compressed - done));
            if (got <= 0)
                return false;
            crc = Crc32::update(crc, input, got);
            if (out.write(input, got) != got)
                return false;
            done += got;
        }
        return crc == info.crc;
    }

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ending(&stream, inflateEnd);
    char *const output = m_copyBuffer.get();
    qint64 read = 0;
    qint64 written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (read >= compressed)
                return false;
            const qint64 got = m_archive.readAt(start + read, input, qMin(blockSize, compressed - read));
            if (got <= 0)
                return false;
            read += got;
            stream.next_in = reinterpret_cast<Bytef *>(input);
            stream.avail_in = uInt(got);
        }
        stream.next_out = reinterpret_cast<Bytef *>(output);
        stream.avail_out = uInt(blockSize);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return false;
        const qint64 produced = blockSize - qint64(stream.avail_out);
        written += produced;
        if (written > declared)
            return false;
        crc = Crc32::update(crc, output, produced);
        if (produced > 0 && out.write(output, produced) != produced)
            return false;
    }
    return written == declared && crc == info.crc;
}

bool Unzipper::extractFile(const QuaZipFileInfo64 &info, const QDir &target, const QString &name)
{
    qCDebug(lcUnzipper, "Extracting file '%s'", qUtf8Printable(name));

    const bool link = fileutil::isSymlinkMode(info.externalAttr >> 16);
    // Stored and deflated entries without encryption are read straight from
    // the archive file into the inflater (or the output): the unzip code's
    // own reads copy every block twice more on the way.
    const bool straight = !link && (info.flags & 1) == 0 && (info.method == 0 || info.method == Z_DEFLATED);
    const qint64 dataStart = straight ? entryDataStart() : -1;
    // Only what the unzip code reads itself needs its file object.
    std::optional<QuaZipFile> file;
    if (!straight)
        file.emplace(&m_zip);
    if (straight ? dataStart < 0 : !file->open(QIODevice::ReadOnly) || file->getZipError() != UNZ_OK) {
        reportError(QStringLiteral("Could not open file '%1' in zip archive").arg(info.name), true);
        return false;
    }
    if (!straight && file->getActualFileName().isEmpty())
        return true;

    const QString destination = QDir::cleanPath(target.absoluteFilePath(name));
    const auto readFailed = [&] {
        if (straight)
            return false;
        file->close();
        return file->getZipError() != UNZ_OK;
    };

    if (link) {
        const QByteArray linkText = file->read(maxLinkTextSize + 1);
        if (linkText.size() > maxLinkTextSize || readFailed()) {
            reportError(QStringLiteral("Could not read the symbolic link '%1' in zip archive").arg(info.name), true);
            return false;
        }
        if (m_links.contains(destination)) {
            reportError(QStringLiteral("Syslink '%1' exists twice").arg(destination), true);
            return false;
        }
        m_links.insert(destination, Link{QString::fromUtf8(linkText), m_root});
        return true;
    }

    // The entry's folder was made or checked by this walk (makeFolders) and
    // links are only created after it: the entry itself is all that is left
    // to look at, and the open refuses to follow a link there.
    const auto refuse = [&] {
        reportError(QStringLiteral("Refusing to write through a symbolic link at '%1'").arg(destination), true);
        return false;
    };
    if (!isInside(destination, m_root))
        return refuse();
    const QByteArray nativeDestination = QFile::encodeName(destination);
    const int fd = ::open(nativeDestination.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    QFile out;
    if (fd < 0 || !out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (fd < 0 && errno == ELOOP)
            return refuse();
        if (fd >= 0)
            ::close(fd);
        reportError(QStringLiteral("Could not open file '%1' for writing").arg(destination), true);
        return false;
    }
    const qint64 declared = clampedSize(info.uncompressedSize);
    // One copy buffer for all entries, never cleared (each copy writes what
    // it read).
    if (!m_copyBuffer)
        m_copyBuffer.reset(new char[size_t(blockSize)]);
    const bool copied = straight ? copyEntryData(info, dataStart, out)
                                 : copyData(*file, out, declared, m_copyBuffer.get()) && !readFailed();
    if (!copied) {
        // What was written is a cut copy that would pass for the file.
        out.close();
        ::unlink(nativeDestination.constData());
        reportError(QStringLiteral("IO error while writing to file '%1'").arg(destination), true);
        return false;
    }
    // The entry's execute bits are kept, but the content is read by the
    // player and run by the tools: nobody outside may change it (set-id bits
    // have no flag here and are never set).
    const QFileDevice::Permissions closed = m_programTree ? QFileDevice::WriteOther | QFileDevice::WriteGroup
                                                          : QFileDevice::Permissions(QFileDevice::WriteOther);
    out.setPermissions((info.getPermissions() | QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther)
                       & ~closed);
    out.close();
    m_extractedBytes = addSize(m_extractedBytes, static_cast<quint64>(declared));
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

void Unzipper::reportError(const QString &message, bool abortUpdate)
{
    // An open() or extract() call reports its first failure through err();
    // what fails after it (further entries of a damaged archive) is only
    // logged, so a listener hears of one failed extraction once. Each
    // refused link of createSymlinks() is a failure of its own.
    if (m_errorReported) {
        qCDebug(lcUnzipper).noquote() << "Further failure:" << message;
        return;
    }
    m_errorReported = true;
    emit err(message, abortUpdate);
}

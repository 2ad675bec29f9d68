#include "files/fileserver.h"

#include "files/contenthead.h"

#include "base/paths.h"
#include "core/serverresponses.h"
#include "http/httpresponse.h"
#include "localdb/statswriter.h"
#include "system/shellfunctions.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <chrono>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFileServer, "fileserver")

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The start of a "bytes=<start>-<end>" value anywhere in the range header;
// valid is false when the digits do not fit a 64-bit offset.
qint64 rangeStart(const QByteArray &range, bool &valid)
{
    valid = true;
    static const QRegularExpression pattern(QStringLiteral("bytes=(\\d+)-(\\d*)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(range));
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok);
    if (!ok)
        valid = false;
    return ok ? start : 0;
}

// Whether a /proc/self/fd link opens the file of its descriptor here.
bool procFdAvailable()
{
    static const bool available = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    return available;
}

qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

FileServer::FileServer(QObject *parent)
    : FileServer(QString::fromStdString(paths::getMediaBaseDir()), SystemSpecific::applicationDirPath(), parent)
{
}

FileServer::FileServer(const QString &mediaRoot, const QString &programRoot, QObject *parent)
    : QObject(parent), m_mediaRoot(withSlash(mediaRoot)), m_programRoot(withSlash(programRoot))
{
    m_cleanupTimer.setSingleShot(true);
    connect(&m_cleanupTimer, &QTimer::timeout, this, &FileServer::commitCleanupFiles);
}

FileServer::~FileServer()
{
    for (const int fd : qAsConst(m_rootDescriptors))
        ::close(fd);
}

qint64 FileServer::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

bool FileServer::cleanPath(const QString &relativePath, QString &cleaned)
{
    QStringList segments;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (segments.isEmpty())
                return false;
            segments.removeLast();
            continue;
        }
        segments.append(part);
    }
    cleaned = segments.join(QLatin1Char('/'));
    return true;
}

bool FileServer::firstSegmentIs(const QString &cleaned, const QString &segment)
{
    return cleaned == segment || cleaned.startsWith(segment + QLatin1Char('/'));
}

bool FileServer::resolve(const QString &relativePath, QString &absolutePath, QString *root) const
{
    QString cleaned;
    if (!cleanPath(relativePath, cleaned))
        return false;
    // The root is chosen after cleaning, so "web/../x" is a media path.
    const QString &base = firstSegmentIs(cleaned, QStringLiteral("web")) ? m_programRoot : m_mediaRoot;
    absolutePath = base + cleaned;
    if (root)
        *root = base;
    return true;
}

bool FileServer::fileExists(const QString &relativePath) const
{
    QString absolute;
    if (!resolve(relativePath, absolute))
        return false;
    if (cachedContent(absolute, nullptr))
        return true;
    return QFileInfo::exists(absolute);
}

QString FileServer::canonicalRoot(const QString &root) const
{
    QMutexLocker locker(&m_rootLock);
    QString &canonical = m_canonicalRoots[root];
    // Each resolution costs a look-up per path segment; the roots do not
    // move while the server runs.
    if (canonical.isEmpty())
        canonical = QFileInfo(root).canonicalFilePath();
    return canonical;
}

int FileServer::rootDescriptor(const QString &root) const
{
    QMutexLocker locker(&m_rootLock);
    const auto known = m_rootDescriptors.constFind(root);
    if (known != m_rootDescriptors.constEnd())
        return known.value();
    const int fd = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        m_rootDescriptors.insert(root, fd);
    return fd;
}

bool FileServer::staysInsideRoot(const QString &absolutePath, const QString &root) const
{
    const QString canonical = QFileInfo(absolutePath).canonicalFilePath();
    if (canonical.isEmpty())
        return true;
    const QString base = canonicalRoot(root);
    return !base.isEmpty() && (canonical == base || canonical.startsWith(withSlash(base)));
}

bool FileServer::openInsideRoot(const QString &absolutePath, const QString &root, QFile &file,
                                struct stat &status) const
{
    // Non-blocking, so that a FIFO swapped in does not hold the worker.
    const int fd = ::open(QFile::encodeName(absolutePath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    char opened[PATH_MAX];
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(handle.constData(), opened, sizeof opened);
    const QString base = canonicalRoot(root);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || length <= 0 || size_t(length) >= sizeof opened
        || base.isEmpty() || !QFile::decodeName(QByteArray(opened, int(length))).startsWith(withSlash(base))
        || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool FileServer::cachedContent(const QString &absolutePath, ContentBytes *data) const
{
    // The clock is read before the lock, which every request takes.
    const qint64 wall = now();
    ContentBytes bytes;
    ContentCache::Identity identity;
    int rootFd = AT_FDCWD;
    QByteArray nativePath;
    {
        QMutexLocker locker(&m_contentLock);
        ContentCache::Entry *entry = m_contentCache.find(absolutePath, data != nullptr);
        if (!entry)
            return false;
        if (wall - entry->cachedAt >= cacheLifetimeMs) {
            m_contentCache.remove(absolutePath);
            return false;
        }
        bytes = entry->data;
        identity = entry->identity;
        rootFd = entry->rootFd;
        nativePath = entry->nativePath;
    }
    // Every hit looks at the file under the name, so that the answer after
    // a replacement is never the old bytes. The look happens outside the
    // lock and walks from the root's descriptor, not through every folder
    // above it (the roots do not move while the server runs).
    struct stat status;
    if (::fstatat(rootFd, nativePath.constData(), &status, 0) != 0
        || !(ContentCache::Identity::of(status) == identity)) {
        QMutexLocker locker(&m_contentLock);
        // Unless a fill of the new file has taken its place meanwhile.
        const ContentCache::Entry *entry = m_contentCache.find(absolutePath, false);
        if (entry && entry->data.constData() == bytes.constData())
            m_contentCache.remove(absolutePath);
        return false;
    }
    if (data)
        *data = std::move(bytes);
    return true;
}

FileServer::ExtensionTypes FileServer::typesOfExtension(const QString &extension)
{
    {
        QMutexLocker locker(&m_mimeLock);
        if (const ExtensionTypes *known = m_extensionTypes.object(extension))
            return *known;
    }
    // A made-up name that holds only the extension, so that the answer is
    // the extension's and never that of a particular file name. An
    // extension the database does not know is plain bytes; one that several
    // types claim (".ts": a video or a translation) leaves it to the content.
    const QList<QMimeType> candidates = m_mimeDatabase.mimeTypesForFileName(QStringLiteral("x.") + extension);
    ExtensionTypes types;
    if (candidates.isEmpty())
        types.single = QByteArrayLiteral("application/octet-stream");
    else if (candidates.size() == 1)
        types.single = candidates.constFirst().name().toLatin1();
    for (const QMimeType &candidate : candidates)
        types.candidates.append(candidate.name().toLatin1());
    QMutexLocker locker(&m_mimeLock);
    m_extensionTypes.insert(extension, new ExtensionTypes(types), 1);
    return types;
}

QByteArray FileServer::mimeTypeFor(const QString &absolutePath, const QByteArray &cached, int fd)
{
    const int slash = absolutePath.lastIndexOf(QLatin1Char('/'));
    const int dot = absolutePath.lastIndexOf(QLatin1Char('.'));
    QString extension;
    ExtensionTypes types;
    if (dot > slash + 1 && dot < absolutePath.size() - 1) {
        extension = absolutePath.mid(dot + 1);
        types = typesOfExtension(extension);
        if (!types.single.isEmpty())
            return types.single;
    }
    // The content's start comes from the bytes in memory or from the file
    // already opened inside its root, never from a path looked up again.
    char start[contenthead::kindHeadSize];
    const char *head = cached.constData();
    int headSize = qMin(cached.size(), contenthead::kindHeadSize);
    if (cached.isNull()) {
        const ssize_t got = fd >= 0 ? ::pread(fd, start, sizeof start, 0) : -1;
        head = start;
        headSize = got > 0 ? int(got) : 0;
    }
    const contenthead::Kind kind = contenthead::kindOf(head, headSize);
    // A media format its marks tell is that type, unless the extension
    // names others only (the database would then choose among those).
    if (!kind.type.isEmpty() && (extension.isEmpty() || types.candidates.contains(kind.type)))
        return kind.type;
    const QByteArray key = extension.toUtf8() + '/' + kind.key;
    {
        QMutexLocker locker(&m_mimeLock);
        if (const QByteArray *known = m_headTypes.object(key))
            return *known;
    }
    QByteArray data = cached.left(mimeHeadSize);
    if (cached.isNull() && fd >= 0) {
        data.resize(mimeHeadSize);
        const ssize_t got = ::pread(fd, data.data(), size_t(data.size()), 0);
        data.resize(got > 0 ? int(got) : 0);
    }
    const QString name = extension.isEmpty() ? QStringLiteral("x") : QStringLiteral("x.") + extension;
    const QByteArray type = m_mimeDatabase.mimeTypeForFileNameAndData(name, data).name().toLatin1();
    QMutexLocker locker(&m_mimeLock);
    m_headTypes.insert(key, new QByteArray(type), 1);
    return type;
}

bool FileServer::setContentHeaders(qint64 size, HttpResponse &response, bool rangeRequested, qint64 &start,
                                   bool startValid)
{
    if (size <= rangeThreshold) {
        start = 0;
        response.setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(size));
        return true;
    }
    if (!rangeRequested)
        start = 0;
    if (rangeRequested && (!startValid || start >= size)) {
        response.setHeader(QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(size));
        serverresponses::sendStatus(response, 416, QStringLiteral("Range Not Satisfiable"), QString(), true);
        return false;
    }
    if (rangeRequested)
        response.setStatus(206, QByteArray());
    response.setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(size - start));
    response.setHeader(QByteArrayLiteral("Content-Range"), "bytes " + QByteArray::number(start) + '-'
                           + QByteArray::number(size - 1) + '/' + QByteArray::number(size));
    response.setHeader(QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes"));
    return true;
}

int FileServer::serveFile(const QString &relativePath, const QByteArray &range, HttpResponse &response)
{
    const bool rangeRequested = !range.isEmpty();
    bool startValid = true;
    qint64 start = rangeRequested ? rangeStart(range, startValid) : 0;

    QString absolute;
    QString root;
    if (!resolve(relativePath, absolute, &root)) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return 403;
    }

    // The cached bytes are shared with the cache, never copied: the answer
    // is written straight from them. A whole one goes out with its head in
    // one piece: the head of the first such answer is kept before the
    // bytes, and every answer with the same head (the same kind of request
    // from the same kind of peer) is sent from there.
    ContentBytes cached;
    if (cachedContent(absolute, &cached)) {
        const qint64 size = cached.size();
        response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("keep-alive"));
        response.setHeader(
            QByteArrayLiteral("Content-Type"),
            mimeTypeFor(absolute, QByteArray::fromRawData(cached.constData(), int(qMin<qint64>(size, mimeHeadSize))),
                        -1));
        if (!setContentHeaders(size, response, rangeRequested, start, startValid))
            return 416;
        const int status = response.getStatusCode();
        if (start == 0) {
            const QByteArray kept = cached.keptHead();
            QByteArray sent;
            response.writeBehindHead(cached.constData(), size, kept, &sent);
            if (kept.isEmpty())
                cached.keepHead(sent);
        } else {
            response.writeBytes(cached.constData() + start, size - start, true);
        }
        return status;
    }

    // Only bytes read from a file opened inside the root are cached, so a
    // hit needs no check. A file is checked where it is opened (what the
    // descriptor names must lie in the root, 403 otherwise), which spares
    // it a look at every segment of its path; anything else is answered 403
    // here when its links lead out.
    const QFileInfo info(absolute);
    if (info.isFile())
        return sendFileFromDisk(absolute, root, response, rangeRequested, start, startValid);
    if (!staysInsideRoot(absolute, root)) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return 403;
    }
    if (info.isDir())
        return answerDirectory(absolute, response);
    serverresponses::sendStatus(response, 404, QStringLiteral("File not found"), QString(), true);
    return 404;
}

int FileServer::sendFileFromDisk(const QString &absolutePath, const QString &root,
                                 HttpResponse &response, bool rangeRequested, qint64 start, bool startValid)
{
    // The wall clock before the open: a change stamped after it may not be
    // told from one the read saw.
    const qint64 opening = now();
    QFile file;
    struct stat opened;
    if (!openInsideRoot(absolutePath, root, file, opened)) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return 403;
    }
    const qint64 size = file.size();
    if (!setContentHeaders(size, response, rangeRequested, start, startValid))
        return 416;
    const int status = response.getStatusCode();
    response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("keep-alive"));
    response.setHeader(QByteArrayLiteral("Content-Type"), mimeTypeFor(absolutePath, QByteArray(), file.handle()));
    bool filling = false;
    if (size <= cacheFileLimit && start == 0) {
        QMutexLocker locker(&m_contentLock);
        filling = m_contentCache.reserve(absolutePath, size);
    }
    ContentBytes whole;
    if (filling) {
        whole = ContentBytes::allocate(size);
        if (whole.isNull()) {
            QMutexLocker locker(&m_contentLock);
            m_contentCache.release(absolutePath, size);
            filling = false;
        }
    }
    // A whole small file the cache does not take goes out by the kernel's
    // sendfile from the descriptor opened here (its /proc/self/fd link
    // opens that same file, never what its name may lead to now): no copy
    // through this process and no buffer per request. Not for large files:
    // once the socket's buffer is full civetweb goes on in 8 KiB pieces.
    if (!filling && start == 0 && size > 0 && size <= cacheFileLimit && file.handle() >= 0 && procFdAvailable()) {
        response.writeFileBody("/proc/self/fd/" + QByteArray::number(file.handle()));
        return status;
    }
    // A file the cache lets in is read into its entry's buffer and the
    // answer streams from there, piece by piece: one read, no copy. Any
    // other answer streams through one piece buffer, so that a request in
    // flight never holds a whole file (a hundred clients on distinct files
    // would hold a hundred).
    std::unique_ptr<char[]> piece;
    const qint64 pieceSize = size <= cacheFileLimit ? chunkSize : largeChunkSize;
    if (!filling)
        piece.reset(new char[size_t(pieceSize)]);
    bool complete = start == 0 || file.seek(start);
    for (qint64 done = start; complete && done < size;) {
        char *into = filling ? whole.data() + done : piece.get();
        const qint64 got = file.read(into, qMin(pieceSize, size - done));
        if (got <= 0 || !response.writeBytes(into, got))
            complete = false;
        done += got;
    }
    response.writeBytes(nullptr, 0, true);
    if (filling) {
        // The identity again: the file may have changed meanwhile. Hits
        // compare it with the file under the name.
        const ContentCache::Identity identity = ContentCache::Identity::of(opened);
        struct stat after;
        const qint64 changedMs = qint64(opened.st_ctim.tv_sec) * 1000 + opened.st_ctim.tv_nsec / 1000000;
        const bool keep = complete && opened.st_size == size && ::fstat(file.handle(), &after) == 0
            && ContentCache::Identity::of(after) == identity && changedMs < opening - changeTimeGrainMs;
        const int rootFd = keep ? rootDescriptor(root) : -1;
        const QByteArray nativePath = QFile::encodeName(rootFd >= 0 ? absolutePath.mid(root.size()) : absolutePath);
        QMutexLocker locker(&m_contentLock);
        if (keep)
            m_contentCache.insert(
                absolutePath, size,
                ContentCache::Entry{whole, now(), identity, rootFd >= 0 ? rootFd : AT_FDCWD, nativePath});
        else
            m_contentCache.release(absolutePath, size);
    }
    return status;
}

int FileServer::answerDirectory(const QString &absolutePath, HttpResponse &response)
{
    QDirIterator entries(absolutePath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        if (entries.next().endsWith(QLatin1String("index.html"))) {
            response.setHeader(QByteArrayLiteral("location"), QByteArrayLiteral("index.html"));
            serverresponses::sendStatus(response, 301, QStringLiteral("Moved permanently"), QString(), true);
            return 301;
        }
    }
    serverresponses::sendStatus(response, 403, QStringLiteral("Directory listing denied"), QString(), true);
    return 403;
}

void FileServer::addCleanupFile(const QString &path)
{
    QString name = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (name.startsWith(QLatin1String("thumbnails/")))
        return;
    if (name.startsWith(QLatin1String("media/ZipMedia/"))) {
        name = QStringLiteral("media/") + name.mid(15).section(QLatin1Char('/'), 0, 0);
    } else if (name.startsWith(QLatin1String("ZipSpots/"))) {
        name = name.mid(9).section(QLatin1Char('/'), 0, 0);
    }
    if (name.isEmpty())
        return;
    const qint64 steady = steadyNow();
    CleanupShard &shard = m_cleanupShards[qHash(name) % cleanupShards];
    {
        QMutexLocker locker(&shard.lock);
        if (!shard.names.contains(name)) {
            if (m_cleanupPending.load() >= cleanupNamesLimit) {
                locker.unlock();
                if (!m_cleanupOverflowWarned.exchange(true))
                    qCWarning(lcFileServer,
                              "Too many files waiting for the clean-up table; %s and later ones are "
                              "not stamped",
                              qUtf8Printable(name));
                return;
            }
            shard.names.insert(name);
            m_cleanupPending.fetch_add(1);
        }
    }
    // A name that waits already only moves the end of the quiet period; the
    // stamp is written only when it moves, so that the requests of a burst
    // do not all write the same memory.
    if (m_lastRegistration.load(std::memory_order_relaxed) != steady)
        m_lastRegistration.store(steady, std::memory_order_relaxed);
    // The timer is started once per quiet period; later registrations only
    // move its end (commitCleanupFiles waits the rest), so that a request
    // does not wake the main thread.
    if (m_cleanupArmed.load() || m_cleanupArmed.exchange(true))
        return;
    QMetaObject::invokeMethod(&m_cleanupTimer, [this] { m_cleanupTimer.start(int(cleanupQuietMs)); });
}

int FileServer::pendingCleanupNames()
{
    return m_cleanupPending.load();
}

bool FileServer::takeCleanupName(QString &name)
{
    for (int i = 0; i < cleanupShards; ++i) {
        CleanupShard &shard = m_cleanupShards[size_t((m_commitShard + i) % cleanupShards)];
        QMutexLocker locker(&shard.lock);
        if (shard.names.isEmpty())
            continue;
        name = *shard.names.begin();
        shard.names.erase(shard.names.begin());
        m_cleanupPending.fetch_sub(1);
        m_commitShard = (m_commitShard + i) % cleanupShards;
        return true;
    }
    return false;
}

void FileServer::commitCleanupFiles()
{
    const qint64 quiet = steadyNow() - m_lastRegistration.load(std::memory_order_relaxed);
    if (quiet < cleanupQuietMs) {
        m_cleanupTimer.start(int(cleanupQuietMs - quiet));
        return;
    }
    // A name that is no file (any more) is dropped and the next one taken, so
    // one stale name never holds up the stamps behind it. The look at the
    // disk and the store's write run without a lock.
    QString name;
    while (takeCleanupName(name)) {
        if (!QFileInfo(m_mediaRoot + name).isFile())
            continue;
        if (StatsWriter *stats = StatsWriter::instance())
            stats->touchFile(name, 0);
        break;
    }
    if (m_cleanupPending.load() == 0) {
        m_cleanupOverflowWarned = false;
        m_cleanupArmed = false;
        // A name registered while the timer was still armed is seen here;
        // one registered after finds it disarmed and starts it itself.
        if (m_cleanupPending.load() == 0 || m_cleanupArmed.exchange(true))
            return;
    }
    m_cleanupTimer.start(100);
}

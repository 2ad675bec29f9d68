#include "files/fileserver.h"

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

bool FileServer::resolve(const QString &relativePath, QString &absolutePath) const
{
    QString cleaned;
    if (!cleanPath(relativePath, cleaned))
        return false;
    // The root is chosen after cleaning, so "web/../x" is a media path.
    absolutePath = (firstSegmentIs(cleaned, QStringLiteral("web")) ? m_programRoot : m_mediaRoot) + cleaned;
    return true;
}

bool FileServer::fileExists(const QString &relativePath) const
{
    QString absolute;
    return resolve(relativePath, absolute) && QFileInfo::exists(absolute);
}

QByteArray FileServer::mimeTypeFor(const QString &absolutePath)
{
    {
        QMutexLocker locker(&m_mimeLock);
        const MimeCacheEntry *entry = m_mimeCache.object(absolutePath);
        if (entry && now() - entry->cachedAt < cacheLifetimeMs)
            return entry->mimeType;
    }
    const QByteArray name = m_mimeDatabase.mimeTypeForFile(absolutePath).name().toLatin1();
    QMutexLocker locker(&m_mimeLock);
    m_mimeCache.insert(absolutePath, new MimeCacheEntry{now(), name}, 1);
    return name;
}

bool FileServer::setContentHeaders(QIODevice &device, HttpResponse &response, bool rangeRequested, qint64 start,
                                   bool keepSkipped, QByteArray *skipped, bool startValid)
{
    const qint64 size = device.size();
    if (size <= rangeThreshold) {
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
    if (rangeRequested) {
        response.setStatus(206, QByteArray());
        if (keepSkipped && skipped)
            *skipped = device.read(start);
        else
            device.seek(start);
    }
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
    const qint64 start = rangeRequested ? rangeStart(range, startValid) : 0;

    QString absolute;
    if (!resolve(relativePath, absolute)) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return 403;
    }
    const QByteArray mimeType = mimeTypeFor(absolute);

    QByteArray cached;
    bool hit = false;
    {
        QMutexLocker locker(&m_contentLock);
        const ContentCacheEntry *entry = m_contentCache.object(absolute);
        if (entry && now() - entry->cachedAt < cacheLifetimeMs) {
            cached = entry->data;
            hit = true;
        }
    }
    if (hit) {
        QBuffer buffer(&cached);
        buffer.open(QIODevice::ReadOnly);
        response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("keep-alive"));
        response.setHeader(QByteArrayLiteral("Content-Type"), mimeType);
        if (!setContentHeaders(buffer, response, rangeRequested, start, false, nullptr, startValid))
            return 416;
        const int status = response.getStatusCode();
        while (!buffer.atEnd()) {
            if (!response.write(buffer.read(chunkSize)))
                break;
        }
        response.write(QByteArray(), true);
        return status;
    }

    const QFileInfo info(absolute);
    if (info.isFile())
        return sendFileFromDisk(absolute, mimeType, response, rangeRequested, start, startValid);
    if (info.isDir())
        return answerDirectory(absolute, response);
    serverresponses::sendStatus(response, 404, QStringLiteral("File not found"), QString(), true);
    return 404;
}

int FileServer::sendFileFromDisk(const QString &absolutePath, const QByteArray &mimeType, HttpResponse &response,
                                 bool rangeRequested, qint64 start, bool startValid)
{
    QFile file(absolutePath);
    if (!file.open(QIODevice::ReadOnly)) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return 403;
    }
    // Only a file that goes into the cache reads the bytes before the start;
    // a larger one seeks there.
    const bool caching = file.size() <= cacheFileLimit;
    QByteArray data;
    if (!setContentHeaders(file, response, rangeRequested, start, caching, &data, startValid))
        return 416;
    const int status = response.getStatusCode();
    response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("keep-alive"));
    response.setHeader(QByteArrayLiteral("Content-Type"), mimeType);
    bool complete = true;
    while (!file.atEnd()) {
        const QByteArray part = file.read(chunkSize);
        if (part.isEmpty()) {
            complete = false;
            break;
        }
        if (caching)
            data += part;
        if (!response.write(part)) {
            complete = false;
            break;
        }
    }
    response.write(QByteArray(), true);
    if (caching && complete && data.size() == file.size()) {
        QMutexLocker locker(&m_contentLock);
        m_contentCache.insert(absolutePath, new ContentCacheEntry{data, now()}, int(data.size()));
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
    {
        QMutexLocker locker(&m_cleanupLock);
        if (m_cleanupNames.size() >= cleanupNamesLimit && !m_cleanupNames.contains(name)) {
            if (!m_cleanupOverflowWarned)
                qCWarning(lcFileServer, "Too many files waiting for the clean-up table; %s and later ones are "
                                        "not stamped", qUtf8Printable(name));
            m_cleanupOverflowWarned = true;
            return;
        }
        m_cleanupNames.insert(name);
    }
    QMetaObject::invokeMethod(&m_cleanupTimer, [this] { m_cleanupTimer.start(1000); });
}

int FileServer::pendingCleanupNames()
{
    QMutexLocker locker(&m_cleanupLock);
    return m_cleanupNames.size();
}

void FileServer::commitCleanupFiles()
{
    QMutexLocker locker(&m_cleanupLock);
    // A name that is no file (any more) is dropped and the next one taken, so
    // one stale name never holds up the stamps behind it.
    while (!m_cleanupNames.isEmpty()) {
        const QString name = *m_cleanupNames.begin();
        m_cleanupNames.erase(m_cleanupNames.begin());
        if (QFileInfo(m_mediaRoot + name).isFile()) {
            if (StatsWriter *stats = StatsWriter::instance())
                stats->touchFile(name, 0);
            break;
        }
    }
    if (m_cleanupNames.isEmpty())
        m_cleanupOverflowWarned = false;
    else
        m_cleanupTimer.start(100);
}

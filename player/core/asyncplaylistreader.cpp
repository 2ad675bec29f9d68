/*
 * Reads a screen's playlist on pool threads and keeps watch on the files behind it.
 * readPlaylistFile numbers a read and starts processPlaylistFile, which records path and checksum
 * under m_mutex; unless the read was cancelled, the finished handler then emits playlistDone on
 * the reader's thread. File and folder notifications go through runCheck, where a pool thread
 * compares fresh checksums with the recorded ones. A difference starts the refresh timer, which
 * leads back to readDefaultPlaylist. Timer, watcher and the lists of futures belong to the
 * reader's thread, so pool threads reach them only through queued calls.
 */
#include "player/core/asyncplaylistreader.h"

#include "base/paths.h"
#include "runtime/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcAsyncPlaylistReader, "file.asyncplaylistreader")

using ov::psdata::Playlist;

namespace {

std::vector<AsyncPlaylistReader::PostProcessorMaker> &makers()
{
    static std::vector<AsyncPlaylistReader::PostProcessorMaker> list;
    return list;
}

// Writes the resource to target through a temporary file and a rename, so
// that no reader ever sees half a file.
void installResource(const QString &resource, const QString &target)
{
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly)) {
        qCCritical(lcAsyncPlaylistReader, "Cannot read the built-in file '%s'.", qUtf8Printable(resource));
        return;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(source.readAll()) < 0 || !file.commit())
        qCCritical(lcAsyncPlaylistReader, "Cannot write '%s': %s", qUtf8Printable(target),
                   qUtf8Printable(file.errorString()));
}

} // namespace

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside the anonymous
// one. It has to run before installResource opens a ':/datatemplate' path.
static void initDataTemplate()
{
    Q_INIT_RESOURCE(datatemplate);
}

AsyncPlaylistReader::AsyncPlaylistReader(QObject *parent, int screenNumber)
    : QObject(parent), m_screenNumber(screenNumber),
      m_defaultPath(QString::fromStdString(paths::getDefaultPlaylistFile(screenNumber)))
{
    initDataTemplate();
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(1000);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AsyncPlaylistReader::prepareDefaultPlaylist);
    // The folder has to exist before addPath below, since QFileSystemWatcher does not watch a path
    // that is missing.
    QDir().mkpath(QString::fromStdString(paths::getPlaylistDir()));
    watch(m_defaultPath);
    m_fileWatcher.addPath(QString::fromStdString(paths::getPlaylistDir()));
    connect(&m_fileWatcher, &QFileSystemWatcher::fileChanged, this, &AsyncPlaylistReader::fileChanged);
    connect(&m_fileWatcher, &QFileSystemWatcher::directoryChanged, this, &AsyncPlaylistReader::directoryChanged);
    for (const PostProcessorMaker &maker : makers()) {
        if (std::unique_ptr<IPlaylistPostProcessor> processor = maker())
            m_postProcessors.push_back(std::move(processor));
    }
}

AsyncPlaylistReader::~AsyncPlaylistReader()
{
    for (QFuture<void> &check : m_checks)
        check.waitForFinished();
    // A read goes on on its pool thread even when superseded or cancelled;
    // it must find the reader's fields alive, so wait for every one.
    for (QFuture<Playlist> &read : m_reads)
        read.waitForFinished();
    // The watchers are children of the reader and go with it.
}

void AsyncPlaylistReader::registerPostProcessor(PostProcessorMaker maker)
{
    makers().push_back(std::move(maker));
}

QByteArray AsyncPlaylistReader::fileChecksum(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        qCCritical(lcAsyncPlaylistReader, "Playlistfile '%s' does not exist.", qUtf8Printable(path));
        return QByteArray();
    }
    // Text mode turns '\r\n' into '\n', so a file in which only the line ends change from one form
    // to the other keeps its checksum.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCCritical(lcAsyncPlaylistReader, "Playlistfile '%s' cannot be opened.", qUtf8Printable(path));
        return QByteArray();
    }
    if (!file.isOpen()) {
        qCCritical(lcAsyncPlaylistReader, "Playlistfile '%s' has not been opened.", qUtf8Printable(path));
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    const QByteArray bytes = file.readAll();
    // A read error gives the empty array too, but without a message. An empty file does not: its
    // MD5 has 16 bytes, so it differs from a missing one.
    if (file.error() != QFileDevice::NoError)
        return QByteArray();
    hash.addData(bytes);
    return hash.result();
}

// Path and hash are emptied together, so that a later folder check finds no difference:
// fileChecksum of the empty path gives an empty array, equal to the emptied hash. m_defaultHash
// stays, as the default file is still watched.
void AsyncPlaylistReader::clearLastPlaylist()
{
    QMutexLocker lock(&m_mutex);
    m_currentHash.clear();
    m_currentPath.clear();
}

void AsyncPlaylistReader::watch(const QString &path)
{
    if (QFileInfo::exists(path) && !m_fileWatcher.files().contains(path))
        m_fileWatcher.addPath(path);
}

void AsyncPlaylistReader::installBuiltInDefault()
{
    installResource(QStringLiteral(":/datatemplate/data/media/default.png"),
                    QString::fromStdString(paths::getMediaBaseDir()) + QStringLiteral("default.png"));
    installResource(QStringLiteral(":/datatemplate/data/ps/default-1.xml"), m_defaultPath);
    // Installing the file is seen by the directory watcher, possibly before
    // the read that follows has stored the file's checksum: known now, that
    // check finds the default unchanged instead of applying it a second time.
    const QByteArray checksum = fileChecksum(m_defaultPath);
    QMutexLocker lock(&m_mutex);
    m_defaultHash = checksum;
}

void AsyncPlaylistReader::readDefaultPlaylist(bool forcedSwitch)
{
    if (!QFileInfo::exists(m_defaultPath))
        installBuiltInDefault();
    {
        // The lock ends with this block because readPlaylistFile takes m_mutex again, and locking
        // a non-recursive QMutex twice would deadlock. The playlist left behind loses its own file
        // watch.
        QMutexLocker lock(&m_mutex);
        if (!m_currentPath.isEmpty() && m_currentPath != m_defaultPath)
            m_fileWatcher.removePath(m_currentPath);
    }
    readPlaylistFile(m_defaultPath, forcedSwitch);
}

void AsyncPlaylistReader::readPlaylistFile(const QString &filepath, bool forcedSwitch)
{
    watch(m_defaultPath);
    if (filepath != m_defaultPath)
        watch(filepath);
    // A function started by QtConcurrent::run cannot be interrupted: cancel() only marks the
    // future, so the old read works on to its end while its handler below skips playlistDone.
    if (m_readWatcher && m_readWatcher->isRunning())
        m_readWatcher->cancel();
    m_reads.erase(
        std::remove_if(m_reads.begin(), m_reads.end(), [](const QFuture<Playlist> &f) { return f.isFinished(); }),
        m_reads.end());
    quint64 serial = 0;
    {
        QMutexLocker lock(&m_mutex);
        serial = ++m_readSerial;
    }
    auto *watcher = new QFutureWatcher<Playlist>(this);
    // Connected before setFuture, so that a read which ends at once is not missed. The handler
    // resets m_readWatcher only if it still points to this watcher, since a newer read may have
    // put its own there.
    connect(watcher, &QFutureWatcher<Playlist>::finished, this, [this, watcher, filepath, forcedSwitch] {
        if (!watcher->isCanceled())
            emit playlistDone(watcher->result(), filepath, forcedSwitch);
        watcher->deleteLater();
        if (m_readWatcher == watcher)
            m_readWatcher = nullptr;
    });
    qCInfo(lcAsyncPlaylistReader, "Reading playlist file '%s'", qUtf8Printable(filepath));
    const QFuture<Playlist> read =
        QtConcurrent::run([this, filepath, serial] { return processPlaylistFile(filepath, serial); });
    m_reads.append(read);
    watcher->setFuture(read);
    m_readWatcher = watcher;
}

// Runs on a pool thread. If read 1 is still busy when read 2 raises m_readSerial to 2, read 1
// reaches the comparison with serial 1 and leaves the recorded path and checksums alone.
Playlist AsyncPlaylistReader::processPlaylistFile(const QString &filePath, quint64 serial)
{
    Playlist playlist = Playlist::fromFile(filePath);
    // The model reads a playlist even when none of its spots has content;
    // for the player that is no playlist at all.
    if (!playlist.isNull() && !playlist.checkSpotAvailability())
        return Playlist();
    // A null playlist skips the post-processors and leaves the recorded path and checksums as they
    // were. It can still reach playlistDone, so receivers have to test for it.
    if (playlist.isNull())
        return playlist;
    for (const std::unique_ptr<IPlaylistPostProcessor> &processor : m_postProcessors)
        processor->process(playlist);
    const QByteArray checksum = fileChecksum(filePath);
    QMutexLocker lock(&m_mutex);
    // A superseded read is not applied: its file must not become the one
    // the watchers compare with.
    if (serial != m_readSerial)
        return playlist;
    m_currentPath = filePath;
    m_currentHash = checksum;
    if (m_currentPath == m_defaultPath)
        m_defaultHash = checksum;
    return playlist;
}

// Called from pool threads, while a QTimer may be started only from its own thread, hence the
// queued call. Starting it again while it runs begins the full interval anew: with 1000 ms,
// changes at 0 ms and 600 ms give one read at about 1600 ms.
void AsyncPlaylistReader::startRefresh()
{
    QMetaObject::invokeMethod(&m_refreshTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void AsyncPlaylistReader::fileChanged(const QString &path)
{
    qCDebug(lcAsyncPlaylistReader, "FileWatcher: The playlist file '%s' has been written ...", qUtf8Printable(path));
    runCheck([this, path] {
        QMutexLocker lock(&m_mutex);
        // A file replaced by a rename drops out of the watcher: watch the
        // path again whatever the outcome.
        QMetaObject::invokeMethod(this, [this, path] { watch(path); }, Qt::QueuedConnection);
        if (path == m_defaultPath) {
            // The existence test makes a removed default count as changed even while m_defaultHash
            // is still empty, when two empty checksums would compare equal.
            if (!QFileInfo::exists(path) || fileChecksum(path) != m_defaultHash) {
                qCInfo(lcAsyncPlaylistReader, "FileWatcher: The default playlist has been modified ...");
                startRefresh();
                return;
            }
        }
        if (path == m_currentPath && (!QFileInfo::exists(path) || fileChecksum(path) != m_currentHash)) {
            qCInfo(lcAsyncPlaylistReader, "FileWatcher: The currently playing non-default playlist has been modified ...");
            if (Logger::level() >= 3)
                qCInfo(lcAsyncPlaylistReader, "FileWatcher: Returning to default playlist ...");
            startRefresh();
            return;
        }
        qCDebug(lcAsyncPlaylistReader,
                "FileWatcher: Playlist file is not default/current playlist or has not been modified");
    });
}

void AsyncPlaylistReader::directoryChanged(const QString &)
{
    qCDebug(lcAsyncPlaylistReader, "DirectoryWatcher: Files in playlist directory have been created/modified/deleted. "
                                   "Checking modification of default playlist.");
    runCheck([this] {
        {
            QMutexLocker lock(&m_mutex);
            if (fileChecksum(m_defaultPath) != m_defaultHash) {
                qCInfo(lcAsyncPlaylistReader, "DirectoryWatcher: Default playlist has been modified ...");
                startRefresh();
            }
        }
        // Queued back to the reader's thread because the next step may call runCheck, and m_checks
        // has no lock and is changed only there.
        QMetaObject::invokeMethod(this, [this] { checkCurrentAfterDirectoryChange(); }, Qt::QueuedConnection);
    });
}

// The default has been compared already, so only another current file needs a second check. If
// that file was deleted, its checksum is empty, differs from the recorded hash and brings the
// default back.
void AsyncPlaylistReader::checkCurrentAfterDirectoryChange()
{
    QMutexLocker lock(&m_mutex);
    if (m_defaultPath == m_currentPath)
        return;
    lock.unlock();
    runCheck([this] {
        QMutexLocker lock(&m_mutex);
        if (fileChecksum(m_currentPath) == m_currentHash)
            return;
        qCInfo(lcAsyncPlaylistReader, "DirectoryWatcher: The currently playing non-default playlist has been modified ...");
        if (Logger::level() >= 3)
            qCInfo(lcAsyncPlaylistReader, "DirectoryWatcher: Returning to default playlist ...");
        startRefresh();
    });
}

void AsyncPlaylistReader::runCheck(std::function<void()> check)
{
    // Only finished checks may leave the list: the others still use this object, and the
    // destructor can wait only for those it finds here.
    m_checks.erase(std::remove_if(m_checks.begin(), m_checks.end(), [](const QFuture<void> &f) { return f.isFinished(); }),
                   m_checks.end());
    m_checks.append(QtConcurrent::run(std::move(check)));
}

void AsyncPlaylistReader::prepareDefaultPlaylist()
{
    readDefaultPlaylist(false);
}

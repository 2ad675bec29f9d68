#pragma once

#include "files/contentcache.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>

class HttpResponse;
class QFile;
struct stat;

// Answers file requests from two roots: the program's folder for paths whose
// first segment is "web", the media folder for every other path. Small files
// (up to 1 MiB) are kept in memory for 15 minutes, and every hit looks at
// the file under its name first: one that is no longer the file its bytes
// were read from (renamed over, written again, gone) is read again. Large files
// answer byte ranges from a start to their end. A small file enters the
// memory from the pieces its answer streamed, when the cache lets it in (see
// ContentCache); disk reads run without a lock, on many threads at once.
// A file with an extension is typed by it alone where the MIME database
// gives it one type, or plain bytes where it gives none; that is kept per
// extension. Where several types claim the extension, or the name has none,
// the start of the content decides: common media formats are told by their
// marks here, any other start is put to the database once per extension and
// kind of start (see contenthead.h). So a media folder of any size asks the
// database once per kind of file (Qt serialises every call to it in the
// process). A name without an extension is typed by its content alone.
// Served media paths are stamped in the statistics store's clean-up table,
// one name per timer shot, so that a burst of requests does not write per
// request.
//
// serveFile, fileExists and addCleanupFile may run on several threads at once;
// the commit runs on the file server's own thread.
class FileServer : public QObject
{
    Q_OBJECT

public:
    // The media base folder and the executable's folder.
    explicit FileServer(QObject *parent = nullptr);
    // Roots given by the caller (with or without a trailing slash).
    FileServer(const QString &mediaRoot, const QString &programRoot, QObject *parent = nullptr);
    ~FileServer() override;

    // The absolute path of a relative path, cleaned of "." and ".." segments;
    // false when the cleaned path would leave its root. The root it lies in
    // goes to root when given.
    bool resolve(const QString &relativePath, QString &absolutePath, QString *root = nullptr) const;
    // The cleaned relative path; false when it would leave its root.
    static bool cleanPath(const QString &relativePath, QString &cleaned);
    // Whether the first segment of a cleaned path is exactly that name.
    static bool firstSegmentIs(const QString &cleaned, const QString &segment);

    // A file or folder exists at the resolved path.
    bool fileExists(const QString &relativePath) const;
    // Answers with the file (or a folder's redirect / refusal) and gives the
    // status sent: 403 also for a path whose symbolic links lead out of its
    // root (links that stay inside are followed).
    int serveFile(const QString &relativePath, const QByteArray &range, HttpResponse &response);
    // Registers the clean-up name of a served media path; any thread.
    void addCleanupFile(const QString &path);

    // Pieces of files up to cacheFileLimit, and of larger ones.
    static constexpr int chunkSize = 65536;
    static constexpr int largeChunkSize = 262144;
    static constexpr qint64 rangeThreshold = 65536;
    static constexpr qint64 cacheFileLimit = 1048576;
    static constexpr int contentCacheLimit = 10485760;
    static constexpr int extensionTypesLimit = 1000;
    static constexpr int headTypesLimit = 1000;
    // What the MIME database reads of a file's start at most.
    static constexpr int mimeHeadSize = 16384;
    static constexpr qint64 cacheLifetimeMs = 900000;
    // About that many; registrations at the same time may pass it by a few.
    static constexpr int cleanupNamesLimit = 10000;
    // The commit waits this long after the last registration.
    static constexpr qint64 cleanupQuietMs = 1000;
    // The kernel stamps a change from a clock that moves a tick at a time,
    // so a file written again within a tick of its read keeps its identity:
    // a file changed less than this before its read is served, not kept.
    static constexpr qint64 changeTimeGrainMs = 50;

    // Test seam: the wall clock of the cache (its entries' lifetimes, and
    // how long ago a file read was changed), in milliseconds since the
    // epoch; null for the real clock.
    void setClock(qint64 (*clock)()) { m_clock = clock; }
    // The names not yet committed.
    int pendingCleanupNames();

private slots:
    void commitCleanupFiles();

private:
    // An extension's types in the MIME database; the one type where it
    // alone decides.
    struct ExtensionTypes
    {
        QByteArray single;
        QList<QByteArray> candidates;
    };
    // A name shares its shard's lock with a 64th of the names only, so the
    // requests of a burst of new names rarely wait for each other.
    static constexpr int cleanupShards = 64;
    struct alignas(64) CleanupShard
    {
        QMutex lock;
        QSet<QString> names;
    };
    // The headers of an answer from content of that size; start becomes
    // the offset the body begins at. False after a 416 answer (start at or
    // past the end).
    bool setContentHeaders(qint64 size, HttpResponse &response, bool rangeRequested, qint64 &start, bool startValid);
    // A valid cache entry of the path; data, when given, shares its bytes
    // and the entry counts as used. An entry whose file under the path is
    // gone or another one is dropped.
    bool cachedContent(const QString &absolutePath, ContentBytes *data) const;
    // The root's canonical form, looked up once (while the root exists).
    QString canonicalRoot(const QString &root) const;
    // A descriptor of the root folder, opened once (while the root exists);
    // -1 while it cannot be.
    int rootDescriptor(const QString &root) const;
    // Whether what the path finally names, its symbolic links followed,
    // lies in the root. A path that names nothing passes: it is answered
    // as missing.
    bool staysInsideRoot(const QString &absolutePath, const QString &root) const;
    // Opens what the path names now and keeps it only when that file, as
    // the kernel resolved it for this very descriptor, is a regular file
    // inside the root: a look at the path before the open would let a link
    // swapped in between the two lead the open out of the root. status
    // gets the descriptor's.
    bool openInsideRoot(const QString &absolutePath, const QString &root, QFile &file, struct stat &status) const;
    // The file is opened first and served only when what was opened lies in
    // root (403 otherwise).
    int sendFileFromDisk(const QString &absolutePath, const QString &root,
                         HttpResponse &response, bool rangeRequested, qint64 start, bool startValid);
    int answerDirectory(const QString &absolutePath, HttpResponse &response);
    // The file's type: by its extension where that decides, else from the
    // start of its content (the cached bytes, or read from the open
    // descriptor fd).
    QByteArray mimeTypeFor(const QString &absolutePath, const QByteArray &cached, int fd);
    ExtensionTypes typesOfExtension(const QString &extension);
    // Takes a waiting clean-up name; false when none waits.
    bool takeCleanupName(QString &name);
    qint64 now() const;

    QString m_mediaRoot;
    QString m_programRoot;
    // Mutable: a hit drops an entry whose file is gone.
    mutable ContentCache m_contentCache{contentCacheLimit};
    QCache<QString, ExtensionTypes> m_extensionTypes{extensionTypesLimit};
    // The database's verdict per extension and kind of content start.
    QCache<QByteArray, QByteArray> m_headTypes{headTypesLimit};
    mutable QMutex m_contentLock;
    mutable QHash<QString, QString> m_canonicalRoots;
    mutable QHash<QString, int> m_rootDescriptors;
    mutable QMutex m_rootLock;
    QMutex m_mimeLock;
    QMimeDatabase m_mimeDatabase;
    std::array<CleanupShard, cleanupShards> m_cleanupShards;
    std::atomic<int> m_cleanupPending{0};
    std::atomic<bool> m_cleanupOverflowWarned{false};
    std::atomic<qint64> m_lastRegistration{0};
    // Set while the commit timer runs or is being started.
    std::atomic<bool> m_cleanupArmed{false};
    // Where the commit looks for a name first (its own thread only).
    int m_commitShard = 0;
    QTimer m_cleanupTimer;
    qint64 (*m_clock)() = nullptr;
};

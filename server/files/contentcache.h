#pragma once

#include "files/contentbytes.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

#include <list>

// The file server's small files in memory, within a limit of bytes. The
// least recently used entry goes first, but a new file takes room from
// entries only when it was asked for more often than each of them (its
// misses against their uses, both halved now and then so that old counts
// fade): a working set larger than the limit then keeps the files it
// holds instead of replacing one by the next at every request, which would
// cost a fresh buffer per request and serve no hit.
//
// A fill is reserved before the file is read and then inserted or released.
// The reservation makes its room at once (pushing out the entries it needs)
// and counts against the limit, so that the entries and the fills in flight
// together never hold more than it. One fill per path at a time.
//
// Not thread-safe: the file server holds its lock around every call.
class ContentCache
{
public:
    // What tells one file under a name from the next: a file renamed
    // over it, or written again in place, differs in one of them.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        time_t changed = 0;
        long changedNs = 0;

        static Identity of(const struct stat &status)
        {
            return Identity{status.st_dev, status.st_ino, status.st_size, status.st_ctim.tv_sec,
                            status.st_ctim.tv_nsec};
        }
        bool operator==(const Identity &other) const
        {
            return device == other.device && inode == other.inode && size == other.size && changed == other.changed
                && changedNs == other.changedNs;
        }
    };

    struct Entry
    {
        ContentBytes data;
        qint64 cachedAt = 0;
        // The file the bytes were read from, as its descriptor gave it, and
        // its path as the kernel takes it, from the folder of rootFd (the
        // current one for AT_FDCWD).
        Identity identity;
        int rootFd = AT_FDCWD;
        QByteArray nativePath;
    };

    explicit ContentCache(qint64 maxBytes)
        : m_maxBytes(maxBytes)
    {
    }

    // The path's entry, now the most recently used and counted as a use
    // when use is set; null when there is none. The pointer is valid until
    // the next change of the cache.
    Entry *find(const QString &path, bool use = true);
    void remove(const QString &path);

    // Counts a miss of the path and reserves room for a fill of that size
    // when the file is let in (see above), pushing out the least recently
    // used entries it takes the room of; false when not, or when the path is
    // being filled already.
    bool reserve(const QString &path, qint64 size);
    // Ends a reservation without an entry (the read failed or the file
    // changed meanwhile).
    void release(const QString &path, qint64 reserved);
    // Ends a reservation with the entry.
    void insert(const QString &path, qint64 reserved, Entry entry);

    qint64 bytes() const { return m_bytes; }
    qint64 reserved() const { return m_reserved; }
    int count() const { return int(m_index.size()); }

private:
    struct Node
    {
        QString path;
        Entry entry;
        quint32 uses = 0;
    };

    // Counts a request; every agingPeriod of them all counts are halved.
    void countRequest();
    void age();

    // Requests between two halvings, and the most paths whose misses are
    // remembered (more are forgotten at the next halving).
    static constexpr int agingPeriod = 4096;
    static constexpr int missesLimit = 4096;

    const qint64 m_maxBytes;
    qint64 m_bytes = 0;
    qint64 m_reserved = 0;
    int m_requests = 0;
    // Front: the most recently used.
    std::list<Node> m_order;
    QHash<QString, std::list<Node>::iterator> m_index;
    QHash<QString, quint32> m_misses;
    QSet<QString> m_filling;
};

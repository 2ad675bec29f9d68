#pragma once

#include "files/contentbytes.h"

#include <QHash>
#include <QSet>
#include <QString>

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
    struct Entry
    {
        ContentBytes data;
        qint64 cachedAt = 0;
        // Steady clock of the last look at the file's existence.
        qint64 checkedAt = 0;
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

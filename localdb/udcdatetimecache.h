#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// The stored time stamps of one query, each text converted once: every
// conversion of a local date-time asks the C library for the zone, which
// looks at the zone file each time, and the rows of one query share few
// stamps. The zone is taken as it is during the query; the next one looks
// again.
//
// A cache lives on the stack of the thread that runs the query; caches
// nested on one thread share the outermost one. Not shared between threads.
class UdcDateTimeCache
{
public:
    UdcDateTimeCache();
    ~UdcDateTimeCache();
    UdcDateTimeCache(const UdcDateTimeCache &) = delete;
    UdcDateTimeCache &operator=(const UdcDateTimeCache &) = delete;

    // The stamp as QDateTime::fromString(text, Qt::ISODateWithMs) reads it,
    // from the calling thread's cache when one is open.
    static QDateTime parse(const QString &text);

private:
    UdcDateTimeCache *m_outer;
    QHash<QString, QDateTime> m_parsed;
};

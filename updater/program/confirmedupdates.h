#pragma once

#include <QHash>
#include <QtGlobal>

// The updates this updater has confirmed to the server, in order. The downloader asks for the
// offered updates while the main thread may be confirming one: an offer asked for before the
// confirmation still names that update when its row is already gone, and read as new it would
// download, install and confirm the update a second time. An offer asked for after the
// confirmation is the server's own word again.
//
// Used from both threads, always under the updater's database mutex.
class ConfirmedUpdates
{
public:
    // Taken before the offer is asked for.
    quint64 mark() const { return m_count; }
    void add(int id) { m_confirmedAt.insert(id, ++m_count); }
    // Whether update id was confirmed after the mark was taken.
    bool confirmedSince(int id, quint64 mark) const { return m_confirmedAt.value(id, 0) > mark; }

private:
    quint64 m_count = 0;
    QHash<int, quint64> m_confirmedAt;
};

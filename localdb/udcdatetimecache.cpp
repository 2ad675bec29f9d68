/*
 * Converts stored time stamps through a per-thread pointer to the outermost open cache; nested
 * caches leave that pointer alone, so it stays valid until the outermost one's destructor clears
 * it.
 */
#include "localdb/udcdatetimecache.h"

namespace {

thread_local UdcDateTimeCache *t_open = nullptr;

} // namespace

UdcDateTimeCache::UdcDateTimeCache()
    : m_outer(t_open)
{
    if (!m_outer)
        t_open = this;
}

UdcDateTimeCache::~UdcDateTimeCache()
{
    if (!m_outer)
        t_open = nullptr;
}

QDateTime UdcDateTimeCache::parse(const QString &text)
{
    if (!t_open)
        return QDateTime::fromString(text, Qt::ISODateWithMs);
    auto found = t_open->m_parsed.constFind(text);
    if (found == t_open->m_parsed.cend())
        found = t_open->m_parsed.insert(text, QDateTime::fromString(text, Qt::ISODateWithMs));
    return found.value();
}

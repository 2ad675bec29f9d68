#include "files/contentcache.h"

#include <limits>

ContentCache::Entry *ContentCache::find(const QString &path, bool use)
{
    const auto found = m_index.constFind(path);
    if (found == m_index.constEnd())
        return nullptr;
    const std::list<Node>::iterator node = found.value();
    if (!use)
        return &node->entry;
    m_order.splice(m_order.begin(), m_order, node);
    if (node->uses < std::numeric_limits<quint32>::max())
        ++node->uses;
    countRequest();
    return &node->entry;
}

void ContentCache::remove(const QString &path)
{
    const auto found = m_index.find(path);
    if (found == m_index.end())
        return;
    m_bytes -= found.value()->entry.data.size();
    m_order.erase(found.value());
    m_index.erase(found);
}

bool ContentCache::reserve(const QString &path, qint64 size)
{
    quint32 &misses = m_misses[path];
    if (misses < std::numeric_limits<quint32>::max())
        ++misses;
    const quint32 asked = misses;
    countRequest();
    if (size > m_maxBytes || m_filling.contains(path) || m_index.contains(path))
        return false;
    qint64 room = m_maxBytes - m_bytes - m_reserved;
    int victims = 0;
    for (auto victim = m_order.crbegin(); room < size && victim != m_order.crend(); ++victim) {
        if (victim->uses >= asked)
            return false;
        room += victim->entry.data.size();
        ++victims;
    }
    if (room < size)
        return false;
    // The room is taken now, not at the insert: other fills would count the
    // same entries as theirs to push out, and the entries and the fills in
    // flight together would hold up to twice the limit.
    for (; victims > 0; --victims)
        remove(m_order.back().path);
    m_reserved += size;
    m_filling.insert(path);
    return true;
}

void ContentCache::release(const QString &path, qint64 reserved)
{
    m_reserved -= reserved;
    m_filling.remove(path);
}

void ContentCache::insert(const QString &path, qint64 reserved, Entry entry)
{
    release(path, reserved);
    remove(path);
    const qint64 size = entry.data.size();
    if (size > m_maxBytes)
        return;
    while (!m_order.empty() && m_bytes + m_reserved + size > m_maxBytes)
        remove(m_order.back().path);
    // The misses that let it in count as its first uses.
    const quint32 uses = m_misses.take(path);
    m_order.push_front(Node{path, std::move(entry), uses});
    m_index.insert(path, m_order.begin());
    m_bytes += size;
}

void ContentCache::countRequest()
{
    if (++m_requests >= agingPeriod || m_misses.size() > missesLimit)
        age();
}

void ContentCache::age()
{
    m_requests = 0;
    for (Node &node : m_order)
        node.uses /= 2;
    for (auto it = m_misses.begin(); it != m_misses.end();) {
        it.value() /= 2;
        it = it.value() == 0 ? m_misses.erase(it) : std::next(it);
    }
    // Distinct paths asked once each (a crawl) are forgotten at once.
    if (m_misses.size() > missesLimit)
        m_misses.clear();
}

#include "files/contentbytes.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPage = 4096;

} // namespace

ContentBytes::Storage::~Storage()
{
    std::free(bytes);
}

ContentBytes ContentBytes::allocate(qint64 size)
{
    auto storage = std::make_shared<Storage>();
    storage->size = qMax<qint64>(size, 0);
    // The room starts a page, so a kept head starts well inside one: the
    // kernel copies an answer from the head's start into socket buffers
    // that start pages, and some processors copy several times slower when
    // the source lies just before a page's end (a head 13 bytes before one
    // made that copy 29 % of the server's time instead of 6 %).
    const size_t length = (size_t(headRoom + storage->size) + kPage - 1) / kPage * kPage;
    storage->bytes = static_cast<char *>(std::aligned_alloc(kPage, length));
    if (!storage->bytes)
        return ContentBytes();
    ContentBytes content;
    content.m_storage = std::move(storage);
    return content;
}

qint64 ContentBytes::size() const
{
    return m_storage ? m_storage->size : 0;
}

const char *ContentBytes::constData() const
{
    return m_storage ? m_storage->bytes + headRoom : nullptr;
}

char *ContentBytes::data()
{
    return m_storage ? m_storage->bytes + headRoom : nullptr;
}

QByteArray ContentBytes::keptHead() const
{
    const int length = m_storage ? m_storage->headSize.load(std::memory_order_acquire) : 0;
    if (length <= 0)
        return QByteArray();
    return QByteArray::fromRawData(m_storage->bytes + headRoom - length, length);
}

void ContentBytes::keepHead(const QByteArray &head)
{
    if (!m_storage || head.isEmpty() || head.size() > headRoom)
        return;
    // One writer claims the room; readers see the head only once it is
    // whole, and it never changes after.
    int free = 0;
    if (!m_storage->headSize.compare_exchange_strong(free, -1, std::memory_order_acquire))
        return;
    std::memcpy(m_storage->bytes + headRoom - head.size(), head.constData(), size_t(head.size()));
    m_storage->headSize.store(head.size(), std::memory_order_release);
}

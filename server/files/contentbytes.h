#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>

// A cached file's bytes, shared by every copy of the handle and freed with
// the last, behind room for the head of their answer. The first whole
// answer sent from them keeps its head there, once; every later answer with
// the same head then goes out as one piece from the head's start, without a
// copy of the body. The body is written once, through data(), before the
// first copy is shared; nothing writes it after.
class ContentBytes
{
public:
    // The longest head kept.
    static constexpr int headRoom = 1024;

    ContentBytes() = default;
    // Room for size bytes (their values undefined); null when no memory can
    // be had.
    static ContentBytes allocate(qint64 size);

    bool isNull() const { return !m_storage; }
    qint64 size() const;
    const char *constData() const;
    // For the one fill, before the handle is copied.
    char *data();

    // The head kept right before the body (its bytes, not a copy); empty
    // while none is.
    QByteArray keptHead() const;
    // Keeps head when none is kept yet (or being kept) and it fits; any
    // thread, at any time.
    void keepHead(const QByteArray &head);

private:
    struct Storage
    {
        ~Storage();

        char *bytes = nullptr;
        qint64 size = 0;
        // 0 while no head is kept, -1 while one is being written.
        std::atomic<int> headSize{0};
    };
    std::shared_ptr<Storage> m_storage;
};

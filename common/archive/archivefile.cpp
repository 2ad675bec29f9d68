/*
 * Serves a file's bytes to QIODevice callers through two cached blocks and positioned reads.
 * open() obtains the descriptor and the size and empties both blocks; readData() copies from a
 * block, fills one, or goes past them with readAt(), the one place that reads from the file.
 * close() gives up the descriptor and empties the blocks but keeps their memory for the next
 * open().
 */
#include "archive/archivefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ArchiveFile::ArchiveFile(const QString &path, QObject *parent)
    : QIODevice(parent)
    , m_path(path)
{
}

ArchiveFile::~ArchiveFile()
{
    close();
}

bool ArchiveFile::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly) {
        setErrorString(QStringLiteral("The archive is read only"));
        return false;
    }
    // A duplicate shares its file offset with the given descriptor, which does no harm because
    // pread neither uses nor moves that offset.
    const int fd = m_givenFd >= 0 ? ::fcntl(m_givenFd, F_DUPFD_CLOEXEC, 0)
                                  : ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        // The text is taken before ::close(), which may overwrite errno.
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = status.st_size;
    for (Block &block : m_blocks) {
        block.length = 0;
        if (!block.data)
            block.data.reset(new char[blockSize]);
    }
    return QIODevice::open(mode | Unbuffered);
}

void ArchiveFile::close()
{
    if (m_fd < 0)
        return;
    QIODevice::close();
    ::close(m_fd);
    m_fd = -1;
    for (Block &block : m_blocks)
        block.length = 0;
}

qint64 ArchiveFile::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        const qint64 position = pos() + done;
        if (position >= m_size)
            break;
        Block *block = m_blocks[0].contains(position) ? &m_blocks[0]
            : m_blocks[1].contains(position)          ? &m_blocks[1]
                                                      : nullptr;
        if (!block) {
            // A read larger than a block goes straight into the caller's
            // memory.
            if (maxSize - done >= blockSize) {
                const qint64 got = readAt(position, data + done, maxSize - done);
                if (got < 0)
                    return done > 0 ? done : -1;
                if (got == 0)
                    break;
                done += got;
                continue;
            }
            // Blocks begin at the wanted position, not at multiples of blockSize: a miss at 100
            // fills 100 up to 262243, or less near the end of the file.
            block = &m_blocks[m_older];
            const qint64 got = readAt(position, block->data.get(), blockSize);
            if (got < 0)
                return done > 0 ? done : -1;
            block->start = position;
            block->length = got;
            if (got == 0)
                break;
        }
        // The block not used just now is the next to be replaced, also after a hit, so the one in
        // use survives the next miss.
        m_older = block == &m_blocks[0] ? 1 : 0;
        const qint64 offset = position - block->start;
        const qint64 take = qMin(maxSize - done, block->length - offset);
        std::memcpy(data + done, block->data.get() + offset, size_t(take));
        done += take;
    }
    return done;
}

qint64 ArchiveFile::readAt(qint64 position, char *data, qint64 size)
{
    if (m_fd < 0)
        return -1;
    // A small entry's data mostly lie in the block its local header was
    // read into.
    for (const Block &block : m_blocks) {
        // Both ends must lie in the same block; a range that only begins in one is read whole from
        // the file.
        if (size > 0 && block.contains(position) && position + size <= block.start + block.length) {
            std::memcpy(data, block.data.get() + (position - block.start), size_t(size));
            return size;
        }
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, data + done, size_t(size - done), off_t(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Bytes read before the error are still handed over; -1 means there were none.
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 ArchiveFile::writeData(const char *, qint64)
{
    return -1;
}

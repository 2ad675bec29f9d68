#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

// A zip archive opened for reading, as QuaZip's device. The unzip code seeks
// before every read of about 16 KiB, also where the position does not move;
// a plain file answers each seek with a system call and each read with
// another. This device keeps the position itself and reads the file in
// large positioned blocks (pread), so a seek costs nothing and most reads
// are served from memory. Two blocks: the unzip code goes back and forth
// between the central directory and the entries' data, and one block would
// be read anew at each turn. Read-only, random access; one thread.
class ArchiveFile : public QIODevice
{
    Q_OBJECT

public:
    explicit ArchiveFile(const QString &path, QObject *parent = nullptr);
    ~ArchiveFile() override;

    QString fileName() const { return m_path; }
    // Reads the archive through this open file (a duplicate of it, made at
    // each open()) instead of opening the path anew, so that what was
    // checked on the file is what is read, whatever the path names by then.
    // The caller keeps fd open until the device is closed; -1 goes back to
    // the path.
    void setDescriptor(int fd) { m_givenFd = fd; }

    // Only ReadOnly (Unbuffered is added: the block is the buffer).
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

    // Reads up to size bytes at position into data, past the device's
    // position: from a block when one holds them all, else straight from
    // the file (an entry's data is read once, in order, so filling a block
    // would only add a copy). The bytes read, 0 at the end, -1 on an error.
    qint64 readAt(qint64 position, char *data, qint64 size);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    static constexpr qint64 blockSize = 256 * 1024;

    struct Block
    {
        std::unique_ptr<char[]> data;
        qint64 start = 0;
        qint64 length = 0;
        bool contains(qint64 position) const { return position >= start && position < start + length; }
    };

    QString m_path;
    int m_fd = -1;
    int m_givenFd = -1;
    qint64 m_size = 0;
    Block m_blocks[2];
    // The block read longer ago, replaced by the next read.
    int m_older = 0;
};

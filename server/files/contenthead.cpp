#include "files/contenthead.h"

#include <QCryptographicHash>

#include <cstring>

namespace contenthead {

namespace {

bool startsWith(const char *head, int size, int offset, const char *mark, int length)
{
    return offset + length <= size && std::memcmp(head + offset, mark, size_t(length)) == 0;
}

// A transport stream is packets of 188 bytes, each starting with the sync
// byte; five in a row are what tells it from other content starting so.
bool isTransportStream(const char *head, int size)
{
    constexpr int packet = 188;
    constexpr int packets = 5;
    if (size < packet * (packets - 1) + 1)
        return false;
    for (int i = 0; i < packets; ++i) {
        if (head[i * packet] != '\x47')
            return false;
    }
    return true;
}

// The codec of an Ogg stream is named by the first packet of its first
// page, right after a page head with one segment.
QByteArray oggType(const char *head, int size, QByteArray &key)
{
    constexpr int packet = 28;
    struct Codec
    {
        const char *mark;
        int length;
        const char *key;
        const char *type;
    };
    static const Codec codecs[] = {
        {"\x80theora", 7, "ogg-theora", "video/x-theora+ogg"}, {"\x01vorbis", 7, "ogg-vorbis", "audio/x-vorbis+ogg"},
        {"\177FLAC", 5, "ogg-flac", "audio/x-flac+ogg"},       {"Speex   ", 8, "ogg-speex", "audio/x-speex+ogg"},
        {"OpusHead", 8, "ogg-opus", "audio/x-opus+ogg"},
    };
    for (const Codec &codec : codecs) {
        if (startsWith(head, size, packet, codec.mark, codec.length)) {
            key = codec.key;
            return codec.type;
        }
    }
    // Another stream (a skeleton first, say): the database reads it.
    key = "ogg:" + QByteArray(head + qMin(size, packet), qMax(0, qMin(size, packet + 8) - packet));
    return QByteArray();
}

// The database's rule for text: no control byte but tab and line ends in
// the first 128 bytes, or a UTF-16 byte order mark.
bool looksLikeText(const char *head, int size)
{
    if (startsWith(head, size, 0, "\xfe\xff", 2) || startsWith(head, size, 0, "\xff\xfe", 2))
        return true;
    for (int i = 0; i < qMin(size, 128); ++i) {
        const unsigned char c = static_cast<unsigned char>(head[i]);
        if (c < 32 && c != 9 && c != 10 && c != 13)
            return false;
    }
    return true;
}

} // namespace

Kind kindOf(const char *head, int size)
{
    size = qBound(0, size, kindHeadSize);
    Kind kind;
    if (isTransportStream(head, size)) {
        kind.type = "video/mp2t";
        kind.key = "mp2t";
    } else if (startsWith(head, size, 0, "OggS", 4)) {
        kind.type = oggType(head, size, kind.key);
    } else if (startsWith(head, size, 0, "\x89PNG\r\n\x1a\n", 8)) {
        kind.type = "image/png";
        kind.key = "png";
    } else if (startsWith(head, size, 0, "\xff\xd8\xff", 3)) {
        kind.type = "image/jpeg";
        kind.key = "jpeg";
    } else if (startsWith(head, size, 0, "GIF87a", 6) || startsWith(head, size, 0, "GIF89a", 6)) {
        kind.type = "image/gif";
        kind.key = "gif";
    } else {
        // The database's rules look at marks anywhere in the head (an EBML
        // header's document type tells WebM from Matroska some twenty bytes
        // in, behind a start they share): only the same bytes are sure to get
        // the same verdict.
        kind.key = QByteArray(looksLikeText(head, size) ? "t" : "b")
            + QCryptographicHash::hash(QByteArray::fromRawData(head, size), QCryptographicHash::Sha1);
    }
    return kind;
}

} // namespace contenthead

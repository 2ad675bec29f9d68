#pragma once

#include <QtGlobal>

// CRC-32 as zip (and zlib's crc32) computes it. Checking an extracted entry
// costs a pass over every byte; zlib's table-driven loop runs at about
// 2 GB/s, a third of an extraction's user time. On processors with carry-less
// multiplication the data are folded 64 bytes at a time instead; elsewhere,
// and for the last few bytes, zlib does the work.
class Crc32
{
public:
    // The CRC of data continued from crc (0 for the start), like zlib's
    // crc32(crc, data, size).
    static quint32 update(quint32 crc, const char *data, qint64 size);
};

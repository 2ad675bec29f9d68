#pragma once

#include <QString>

namespace ov::psdata {

// Finds a spot's thumbnail: the first file, in name order ignoring letter
// case, of a folder whose name starts with the spot-file id and a dot.
//
// Every spot of a playlist asks, so the folder's listing is kept per thread
// and taken again only when the folder has changed since (its modification
// time); a listing of a folder changed within the last two seconds is not
// kept, so that a change in the same clock tick is never missed. Within one
// playlist read (PlaylistReadScope) the folder is looked at once.
// Thread-safe: each thread has its own listing.
class ThumbnailIndex
{
public:
    static QString firstFileFor(const QString &folder, qint32 spotFileId);
};

} // namespace ov::psdata

#pragma once

#include "playlist/playlist.h"

#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcPlaylistUtil)

// Validation and activation of the playlists in the playlist folder. A staged
// playlist ("<name>.xml.tmp") becomes live ("<name>.xml") by one rename once
// it is valid and every file its spots need is present, so readers of the
// live names never see a missing or half-written playlist.
//
// Every function that moves files, and isValidPlaylist, holds the activation
// mutex for its whole run; callers that write staged files hold it too. All
// of them block on the file system.
class PlaylistUtil
{
public:
    // The process-wide activation mutex. Recursive, so that a caller holding
    // it while it writes a staged file may validate that file.
    static QRecursiveMutex &activationMutex();

    // The playlist in the file, or a null, invalid one when the file cannot
    // be opened or is not well-formed XML. Takes no lock.
    static ov::psdata::Playlist validatePlaylistXml(const QString &path);
    // Whether the file holds a valid playlist; under the activation mutex.
    static bool isValidPlaylist(const QString &path);

    // True when every spot of playlist has its media, apart from trigger
    // playlists that are themselves staged and listed in pending. A playlist
    // whose only missing items are trigger playlists is appended to pending
    // (as fileName), so that a staged playlist waiting for it can go live.
    static bool countMissingContent(const QString &fileName, const ov::psdata::Playlist &playlist,
                                    QStringList &pending);

    // Makes every valid and complete (or, with force, every valid) staged
    // playlist live, in as many passes as staged trigger playlists need.
    // False only when the folder cannot be used or a rename fails.
    static bool activateTempPlaylists(bool force);

    // Restores the parked playlists of screens 1..screenCount and parks
    // ("<name>.inactive") the live playlists of higher screen numbers; screen
    // 1 is never parked. Failed renames are ignored; always true.
    static bool setActivePlaylistFiles(quint32 screenCount);
};

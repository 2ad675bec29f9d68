#pragma once

#include "playlist/playlist.h"

// A step over every playlist the reader read with success, on the reading
// pool thread, before the playlist is handed on; it may change the spot
// instances in place. Must not touch shared state without its own guard.
class IPlaylistPostProcessor
{
public:
    virtual bool process(ov::psdata::Playlist &playlist) = 0;
    virtual ~IPlaylistPostProcessor() = default;
};

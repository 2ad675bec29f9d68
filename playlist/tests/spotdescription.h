#pragma once

#include "playlist/playlist.h"

#include <QStringList>

// Everything the readers took from a playlist's spots, one line per spot, for
// tests that compare two reads of the same text.
QStringList describeSpots(const ov::psdata::Playlist &playlist);

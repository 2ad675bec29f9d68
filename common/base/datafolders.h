#pragma once

#include "platform/nofollowfolder.h"

#include <string>

// Folders at or below the data root that whichever program needs them first
// makes: the data root itself, the run folder, the logs folder and a
// program's log folder. The box's programs run as different users of the
// tools' group (a player as the user of the desktop session, the other tools
// as root; the installer runs every tool once, as root), so such a folder
// gets the shared folders' mode (SystemSpecific::makeWritableForAll), never
// one that leaves it to its maker alone. Folders above the data root keep
// fileutil::createDirectories' 0755.
namespace datafolders {

// A descriptor (close-on-exec) of folder, made with its missing parents
// (those below the data root with made's mode); -1 with errno when it
// cannot be had. Below the data root no link is
// followed: a link or file in the way is replaced by a folder, and a root
// program takes over a folder of another user's (nofollowfolder::open), so
// whatever it makes there lies in the box and in folders of its own.
int open(const std::string &folder, const nofollowfolder::Made &made);

// The same, closed again; true when folder exists afterwards (also when
// another process made it meanwhile).
bool create(const std::string &folder);

} // namespace datafolders

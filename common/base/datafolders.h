#pragma once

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

// Creates folder with its missing parents; true when it exists afterwards
// (also when another process made it meanwhile).
bool create(const std::string &folder);

} // namespace datafolders

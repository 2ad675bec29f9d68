#pragma once

#include <string>
#include <vector>

// Small file-system operations on 8-bit paths, without Qt, for the paths, the
// logger, the addons, the zip code and the launcher. None of them logs.
namespace fileutil {

// Results of resolving or switching a "current" version link.
enum LinkResult {
    LinkIsFolder = 0,      // resolves to a folder; its name is returned
    LinkTargetNotFolder = 1,
    NotALink = 2,
    LinkUnresolvable = 3,  // missing or dangling; or creating the link failed
};

// The path names an existing folder (links are followed).
bool isDirectory(const std::string &path);

// Creates the folder and its missing parents, each 0755 whatever the umask:
// the way to the box's folders stays open, as an installer leaves it (a
// folder that must be closed gets its mode afterwards). True only when
// something was created now: an existing folder gives false, so test
// isDirectory first.
bool createDirectories(const std::string &path);

// The final, link-resolved absolute path, or empty when it cannot be resolved.
std::string getFinalPath(const std::string &path);

// The last component of getFinalPath, or empty.
std::string getLinkTargetName(const std::string &path);

// The entry itself is a symbolic link. An entry that cannot be examined at all
// also answers true, so that resolving it reports it as unresolvable.
bool isReparsePoint(const std::string &path);

// Resolves a "current" link; targetName is written only for LinkIsFolder.
// baseFolder is not used (kept for the callers' shape).
int resolveLinkTarget(const std::string &linkPath, const std::string &baseFolder,
                      std::string &targetName);

// Points linkPath at baseFolder/targetName. The new link is made under a
// temporary name and renamed over the old one, so readers always find either
// the old or the new version, never none. On LinkIsFolder targetName holds the
// resolved folder name.
int setDirectoryLink(const std::string &linkPath, std::string &targetName,
                     const std::string &baseFolder);

// Names of the plain folders below path (no links, no files, no names that
// begin with a full stop), sorted.
std::vector<std::string> listDirectories(const std::string &path);

// A regular file with an execute bit, or a name ending in ".sh".
bool isExecutableName(const std::string &fileName);

// The Unix mode bits of a zip entry describe a symbolic link.
bool isSymlinkMode(unsigned int mode);

} // namespace fileutil

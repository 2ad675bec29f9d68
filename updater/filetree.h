#pragma once

#include <QString>

// Removing and walking installed trees without ever following a symbolic
// link: a link is removed as a link, its target stays.
namespace filetree {

// Removes path and, for a real folder, everything below it. A link (to a
// folder or not) is unlinked. True when nothing of it is left.
bool removeTree(const QString &path);

// The path is a symbolic link (not followed).
bool isLink(const QString &path);

} // namespace filetree

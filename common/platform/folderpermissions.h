#pragma once

#include <string>

// How the box's shared folders are opened to its tools. The tools may run as
// different users, so a shared folder belongs to the tools' group
// (toolsaccount::groupId), is group-writable and carries the setgid bit so
// that what is created in it stays in the group. Never world-writable.
namespace SystemSpecific {

// Readable and writable by the tools' group only (2770 for folders, 0660 for
// files), owned by that group: the data root holds settings with proxy
// passwords, keys and logs. A folder keeps its sticky bit (see
// keepEntriesInPlace). False when the mode could not be set.
bool makeWritableForAll(const std::string &path);

// The mode a folder gets when nobody needs to write into it: 2755.
bool setDefaultPermissions(const std::string &path);

// A shared folder keeps what root put in it where root put it only when the
// folder is root's and sticky: otherwise a member of the group moves root's
// entry aside and puts its own in its place. Adds the sticky bit to a
// group- or world-writable folder of the caller's, after taking the folder
// over from another owner when the caller is root. Links are not followed.
// False when the folder is missing or could not be changed.
bool keepEntriesInPlace(const std::string &path);

// For a folder whose files a root program obeys (not only reads): the
// caller's (taken over from another owner when the caller is root) and
// written by nobody else; the group keeps its read right. Links are not
// followed. False when the folder is missing or could not be changed.
bool closeToOthers(const std::string &path);

} // namespace SystemSpecific

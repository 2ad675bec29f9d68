#pragma once

#include <string>

// How the box's shared folders are opened to its tools. The tools may run as
// different users, so a shared folder belongs to the tools' group
// (toolsaccount::groupId), is group-writable and carries the setgid bit so
// that what is created in it stays in the group. Never world-writable.
namespace SystemSpecific {

// Readable and writable by the tools' group only (2770 for folders, 0660 for
// files), owned by that group: the data root holds settings with proxy
// passwords, keys and logs. False when the mode could not be set.
bool makeWritableForAll(const std::string &path);

// The mode a folder gets when nobody needs to write into it: 2755.
bool setDefaultPermissions(const std::string &path);

} // namespace SystemSpecific

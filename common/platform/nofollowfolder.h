#pragma once

#include <string>
#include <sys/types.h>

// Folders and files made below the data root, whose folders the tools' group
// writes: a member may have put a link, a file or a folder of its own where a
// folder of root's was. Reached one name at a time from a descriptor of the
// folder above, never through a link, so a root program makes nothing
// outside the box and nothing inside a folder of another user's.
namespace nofollowfolder {

// How a folder or file made on the way is left, whatever the umask: shared
// ones belong to the tools' group (SystemSpecific::makeWritableForAll's
// modes), the others keep their maker's group.
struct Made
{
    mode_t folderMode;
    mode_t fileMode;
    bool shared;
};

// The modes of the shared folders (2770, 0660) and of the closed ones (2755,
// 0644).
Made sharedModes();
Made closedModes();

// A descriptor (O_DIRECTORY, close-on-exec) of folder, which lies at or
// below top; top itself is opened as named (its own parent keeps it in
// place). Below top no link is followed: a missing folder is made with
// made's mode; a link, a file or anything else that is no folder in the way
// is removed and a folder made in its place. Run as root, a folder of
// another user's on the way is taken over (root's, made's mode), so root
// makes nothing in a folder another user may rearrange. -1 with errno set
// otherwise (ENOENT: top is missing; EXDEV: folder does not lie below top).
// Thread-safe.
int open(const std::string &top, const std::string &folder, const Made &made);

// True when folder lies at or below top, by their names.
bool isAtOrBelow(const std::string &top, const std::string &folder);

// The file name in the folder fd (from open()) for appending, made with
// made's file mode when missing. A link, a pipe or a file that has another
// name elsewhere (a hard link) in its place is removed and the file made
// anew; a plain file is appended to whoever's it is (its inode is what the
// folder holds). -1 with errno otherwise. Thread-safe.
int openForAppend(int folder, const std::string &name, const Made &made);

} // namespace nofollowfolder

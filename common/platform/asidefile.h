#pragma once

#include <string>
#include <sys/types.h>

// A small file of root's in a folder the group writes (a mark, a time, a
// validator), replaced whole: written to a new file beside it and renamed
// into place. rename() replaces a link put in the file's place instead of
// following it, and the new file is made exclusively, so nothing a member
// planted there is ever written through.
namespace asidefile {

// Whether path now holds content, with the mode of the plain file it
// replaces, or 0666 less the umask when there was none. Otherwise false with
// errno, and path as it was.
bool write(const std::string &path, const std::string &content);
// The same with the mode the file is to have.
bool write(const std::string &path, const std::string &content, mode_t mode);

} // namespace asidefile

#include "platform/folderpermissions.h"

#include "platform/toolsaccount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SystemSpecific {
namespace {

bool applyMode(const std::string &path, mode_t folderMode, mode_t fileMode)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Changing the group fails for a user outside it; the folder then keeps
    // the creator's group, which on a box is already the tools' group.
    if (st.st_gid != toolsaccount::groupId())
        (void)::chown(path.c_str(), static_cast<uid_t>(-1), toolsaccount::groupId());
    // What is sticky stays so: root relies on it for what it put there.
    return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? folderMode | (st.st_mode & S_ISVTX) : fileMode) == 0;
}

// Opens the folder itself (never what a link names), takes it over where
// the caller is root and another user owns it, and gives it the mode that
// change() makes of its present one.
template<typename Change>
bool adjustFolder(const std::string &path, Change change)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        const uid_t self = ::geteuid();
        const mode_t mode = change(st.st_mode & 07777);
        if (st.st_uid != self)
            ok = self == 0 && ::fchown(fd, 0, static_cast<gid_t>(-1)) == 0;
        // A change of owner may drop the set-group-ID bit: the mode is set
        // again as a whole.
        if (ok && (st.st_uid != self || mode != (st.st_mode & 07777)))
            ok = ::fchmod(fd, mode) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

bool makeWritableForAll(const std::string &path)
{
    return applyMode(path, 02770, 0660);
}

bool setDefaultPermissions(const std::string &path)
{
    return applyMode(path, 02755, 0644);
}

bool keepEntriesInPlace(const std::string &path)
{
    return adjustFolder(path, [](mode_t mode) {
        return (mode & (S_IWGRP | S_IWOTH)) != 0 ? mode | S_ISVTX : mode;
    });
}

bool closeToOthers(const std::string &path)
{
    return adjustFolder(path, [](mode_t mode) { return mode & ~static_cast<mode_t>(S_IWGRP | S_IWOTH); });
}

} // namespace SystemSpecific

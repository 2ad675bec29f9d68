#include "platform/nofollowfolder.h"

#include "platform/toolsaccount.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace nofollowfolder {

namespace {

// A member may put something back as fast as it is removed: a few rounds,
// then the caller hears EAGAIN.
constexpr int rounds = 4;

std::string trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// What the maker leaves: the mode (and the group) set on the descriptor, so
// the umask and a rename of the entry meanwhile change nothing.
void leave(int fd, mode_t mode, const Made &made)
{
    if (made.shared)
        (void)::fchown(fd, static_cast<uid_t>(-1), toolsaccount::groupId());
    (void)::fchmod(fd, mode);
}

// Errno kept across the close of a descriptor.
int failWith(int fd, int error)
{
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return -1;
}

// The opened folder fd, root's from now on when the caller is root, with the
// mode root gives its own when it was just made or taken over: the fd is the
// folder itself, wherever it came from.
int adopted(int fd, const Made &made, bool fresh)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return failWith(fd, errno);
    if (::geteuid() == 0 && info.st_uid != 0) {
        if (::fchown(fd, 0, static_cast<gid_t>(-1)) != 0)
            return failWith(fd, errno);
        fresh = true;
    }
    if (fresh)
        leave(fd, made.folderMode, made);
    return fd;
}

// The folder name in parent, made or put in place of what is no folder.
int step(int parent, const std::string &name, const Made &made)
{
    for (int round = 0; round < rounds; ++round) {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return adopted(fd, made, false);
        if (errno == ENOENT) {
            // Closed until its mode is set: nobody enters it before. Where
            // the group may rename it, what opens may be a member's folder
            // put in its place, and is taken over as any other.
            if (::mkdirat(parent, name.c_str(), 0700) == 0) {
                const int created = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (created >= 0)
                    return adopted(created, made, true);
            } else if (errno != EEXIST) {
                return -1;
            }
            continue;
        }
        if (errno != ELOOP && errno != ENOTDIR)
            return -1;
        // A link, a file or a device where a folder belongs.
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

Made sharedModes()
{
    return Made{02770, 0660, true};
}

Made closedModes()
{
    return Made{02755, 0644, false};
}

bool isAtOrBelow(const std::string &top, const std::string &folder)
{
    const std::string above = trimmed(top);
    const std::string below = trimmed(folder);
    if (above.empty() || below.compare(0, above.size(), above) != 0)
        return false;
    return below.size() == above.size() || above == "/" || below[above.size()] == '/';
}

int open(const std::string &top, const std::string &folder, const Made &made)
{
    const std::string above = trimmed(top);
    const std::string below = trimmed(folder);
    if (!isAtOrBelow(above, below)) {
        errno = EXDEV;
        return -1;
    }
    int fd = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::stringstream parts(below.substr(above.size()));
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return failWith(fd, EINVAL);
        const int next = step(fd, part, made);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            errno = error;
            return -1;
        }
        fd = next;
    }
    return fd;
}

int openForAppend(int folder, const std::string &name, const Made &made)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    for (int round = 0; round < rounds; ++round) {
        int fd = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            leave(fd, made.fileMode, made);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Non-blocking, so that a pipe in the file's place fails at once.
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            continue;
        if (fd < 0 && errno != ELOOP && errno != ENXIO && errno != EISDIR)
            return -1;
        struct stat info
        {
        };
        const bool plain = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
        if (plain) {
            (void)::fcntl(fd, F_SETFL, O_APPEND);
            return fd;
        }
        if (fd >= 0)
            ::close(fd);
        // A link, a pipe, a folder or a file with a second name elsewhere:
        // nothing of it is ours to append to (a folder stays, and so does
        // the refusal).
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

} // namespace nofollowfolder

#include "platform/asidefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asidefile {

namespace {

// Read, not set and put back: umask() is the process's, and for that moment
// another thread's new file would get every permission.
mode_t currentUmask()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask);
}

mode_t modeFor(const std::string &path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return 0666 & ~currentUmask();
}

} // namespace

bool write(const std::string &path, const std::string &content)
{
    return write(path, content, modeFor(path));
}

bool write(const std::string &path, const std::string &content, mode_t mode)
{
    std::string aside = path + ".XXXXXX";
    // mkostemp makes its file with O_EXCL: a link in the new name's place
    // fails it rather than being followed.
    const int fd = ::mkostemp(&aside[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode & ~static_cast<mode_t>(S_ISUID | S_ISGID)) == 0;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += static_cast<size_t>(wrote);
    }
    ok = ok && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (ok && ::rename(aside.c_str(), path.c_str()) == 0)
        return true;
    if (ok)
        error = errno;
    ::unlink(aside.c_str());
    errno = error;
    return false;
}

} // namespace asidefile

#include "testsupport/processreservation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ov::test {

bool reserveForThisProcess(const QByteArray &name)
{
    // A read-only descriptor is enough for flock, so a lock file that another
    // user's test created first can still be locked. The descriptor stays
    // open: the lock ends with the process.
    const QByteArray path = "/tmp/ov-test-" + name + ".lock";
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace ov::test

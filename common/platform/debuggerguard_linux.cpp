#include "platform/debuggerguard_linux.h"

#include "platform/installlayout.h"

#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace debuggerguard {

namespace {

// The owner of the install root, or of the nearest folder above it that
// exists; root when none can be looked at.
uid_t installOwner()
{
    std::string folder = std::string(installlayout::pathPrefixFromEnvironment()) + installlayout::installRootText;
    while (!folder.empty()) {
        struct stat info;
        if (::stat(folder.c_str(), &info) == 0)
            return info.st_uid;
        const std::string::size_type slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            break;
        folder.resize(slash);
    }
    return 0;
}

} // namespace

void closeToDebuggers()
{
    const uid_t user = ::getuid();
    if (user == 0 || user == installOwner())
        return;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace debuggerguard

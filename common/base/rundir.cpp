#include "base/rundir.h"

#include "base/datafolders.h"
#include "base/fileutil.h"
#include "base/paths.h"
#include "platform/toolsaccount.h"

#include <sys/stat.h>
#include <unistd.h>

namespace rundir {

std::string path()
{
    return paths::getDataDir() + "/run";
}

bool ensure()
{
    const std::string dir = path();
    if (!fileutil::isDirectory(dir) && !datafolders::create(dir))
        return false;
    // A failing chown (not root, not a member) keeps the caller's group, which
    // is the tools' group on a box where the tools run as one user.
    (void)::chown(dir.c_str(), static_cast<uid_t>(-1), toolsaccount::groupId());
    return ::chmod(dir.c_str(), 0750) == 0;
}

std::string quitSocketPath(long pid)
{
    return path() + "/ovLauncher_" + std::to_string(pid);
}

} // namespace rundir

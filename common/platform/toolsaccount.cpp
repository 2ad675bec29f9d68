/*
 * Determines the tools' user and group from the environment, or else from the process itself, and
 * checks a uid against them by user, primary group and supplementary groups in turn.
 */
#include "platform/toolsaccount.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace toolsaccount {

uid_t userId()
{
    if (const char *name = std::getenv("ORVANTA_TOOLS_USER"); name && *name) {
        // A name without an account falls through to the process's own id, just like an unset or
        // empty variable.
        if (const passwd *pw = ::getpwnam(name))
            return pw->pw_uid;
    }
    return ::getuid();
}

gid_t groupId()
{
    if (const char *name = std::getenv("ORVANTA_TOOLS_GROUP"); name && *name) {
        if (const group *gr = ::getgrnam(name))
            return gr->gr_gid;
    }
    return ::getgid();
}

bool isToolsUserOrRoot(uid_t uid)
{
    return uid == 0 || uid == userId();
}

bool mayAdminister(uid_t uid)
{
    if (isToolsUserOrRoot(uid))
        return true;
    const passwd *pw = ::getpwuid(uid);
    if (!pw)
        return false;
    const gid_t tools = groupId();
    if (pw->pw_gid == tools)
        return true;
    int count = 64;
    std::vector<gid_t> groups(count);
    // With more than 64 groups the call returns -1 and puts the number needed into count, so the
    // second call has room.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[i] == tools)
            return true;
    return false;
}

} // namespace toolsaccount

#include "platform/folderpermissions.h"

#include "platform/toolsaccount.h"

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
    return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? folderMode : fileMode) == 0;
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

} // namespace SystemSpecific

#pragma once

#include <sys/types.h>

namespace ov::test {

// The data root and its temporary folder as an earlier installation left
// them: both the group's, 2770 (not sticky), the temporary folder owned by
// tmpOwner (a session program of a member may have made it before root
// did), the data root by root. The data root's owner and mode come back at
// the end; the temporary folder is the installer's to mend. Needs root.
class GroupWritableTmp
{
public:
    GroupWritableTmp(uid_t tmpOwner, gid_t group);
    ~GroupWritableTmp();
    GroupWritableTmp(const GroupWritableTmp &) = delete;
    GroupWritableTmp &operator=(const GroupWritableTmp &) = delete;

    bool isValid() const { return m_valid; }

private:
    uid_t m_dataOwner = 0;
    gid_t m_dataGroup = 0;
    mode_t m_dataMode = 0;
    bool m_valid = false;
};

} // namespace ov::test

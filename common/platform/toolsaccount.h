#pragma once

#include <sys/types.h>

// The account the box's tools run as. Shared files and folders (settings,
// databases, sockets, service records) are owned by the tools' group and made
// group-writable, never world-writable. ORVANTA_TOOLS_USER and
// ORVANTA_TOOLS_GROUP name the account on an installed box; where they are not
// set (a developer machine, the tests) the current user and its group stand in.
namespace toolsaccount {

uid_t userId();
gid_t groupId();

// Root or the tools' user.
bool isToolsUserOrRoot(uid_t uid);
// Root, or a process whose user is the tools' user or is a member of the
// tools' group.
bool mayAdminister(uid_t uid);

} // namespace toolsaccount

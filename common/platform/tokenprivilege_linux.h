#pragma once

#include <string>

// Token privileges stand for capabilities of the own process here: a named
// privilege switches the matching capability in the effective set on or off.
// Known names: SeShutdownPrivilege (CAP_SYS_BOOT), SeSystemtimePrivilege and
// SeTimeZonePrivilege (CAP_SYS_TIME), SeDebugPrivilege (CAP_SYS_PTRACE),
// SeBackupPrivilege (CAP_DAC_READ_SEARCH), SeRestorePrivilege and
// SeTakeOwnershipPrivilege (CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_FOWNER),
// SeIncreaseQuotaPrivilege (CAP_SYS_RESOURCE). Capabilities belong to a
// thread: this changes the calling thread's set only (and what it starts
// afterwards). Plain system calls; nothing blocks.
namespace tokenprivilege {

// False for an unknown name, or when a capability to switch on is not in
// the permitted set.
bool setPrivilege(const std::string &name, bool enable);

// The capability of a known name is effective now.
bool isEffective(const std::string &name);

} // namespace tokenprivilege

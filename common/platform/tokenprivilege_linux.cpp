/*
 * Maps a privilege name to Linux capabilities and reads or changes their effective bits in the
 * calling thread. The public functions look the name up first, then fetch the current sets from
 * the kernel into a Sets. A change is made in that copy and written back whole, so unrelated bits
 * keep their values.
 */
#include "platform/tokenprivilege_linux.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tokenprivilege {

namespace {

std::vector<int> capabilitiesOf(const std::string &name)
{
    if (name == "SeShutdownPrivilege")
        return {CAP_SYS_BOOT};
    if (name == "SeSystemtimePrivilege" || name == "SeTimeZonePrivilege")
        return {CAP_SYS_TIME};
    if (name == "SeDebugPrivilege")
        return {CAP_SYS_PTRACE};
    if (name == "SeBackupPrivilege")
        return {CAP_DAC_READ_SEARCH};
    if (name == "SeRestorePrivilege" || name == "SeTakeOwnershipPrivilege")
        return {CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_FOWNER};
    if (name == "SeIncreaseQuotaPrivilege")
        return {CAP_SYS_RESOURCE};
    // An empty list marks an unknown name; callers return false on it.
    return {};
}

struct Sets
{
    // Version 3 spreads each set over two 32-bit words; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool read(Sets *sets)
{
    return ::syscall(SYS_capget, &sets->header, sets->data) == 0;
}

bool bit(const __user_cap_data_struct *data, __u32 __user_cap_data_struct::*set, int capability)
{
    // CAP_SYS_BOOT is 22, so it is bit 22 of word 0; a capability 32 would be bit 0 of word 1.
    return (data[capability / 32].*set & (1U << (capability % 32))) != 0;
}

} // namespace

bool setPrivilege(const std::string &name, bool enable)
{
    const std::vector<int> capabilities = capabilitiesOf(name);
    Sets sets;
    if (capabilities.empty() || !read(&sets))
        return false;
    for (int capability : capabilities) {
        const __u32 mask = 1U << (capability % 32);
        __user_cap_data_struct &word = sets.data[capability / 32];
        if (enable) {
            // Returning before capset leaves the thread's sets untouched, even when earlier
            // capabilities of the list passed.
            if (!bit(sets.data, &__user_cap_data_struct::permitted, capability))
                return false;
            word.effective |= mask;
        } else {
            // The permitted bit stays, so the privilege can be switched on again.
            word.effective &= ~mask;
        }
    }
    return ::syscall(SYS_capset, &sets.header, sets.data) == 0;
}

bool isEffective(const std::string &name)
{
    const std::vector<int> capabilities = capabilitiesOf(name);
    Sets sets;
    if (capabilities.empty() || !read(&sets))
        return false;
    for (int capability : capabilities) {
        if (!bit(sets.data, &__user_cap_data_struct::effective, capability))
            return false;
    }
    return true;
}

} // namespace tokenprivilege

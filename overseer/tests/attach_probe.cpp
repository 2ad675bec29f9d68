// Tries to attach a debugger to a process, as a local user would before it
// puts a library into it, and lets it go again at once.
//   attach_probe <pid>
// Prints "attached" or "refused <reason>".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
    // Seized, not attached: the process is not stopped.
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
        std::printf("refused %s\n", std::strerror(errno));
        return 0;
    }
    ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    std::printf("attached\n");
    return 0;
}

// A starter as the launcher is one: runs one child through runProcess and
// prints the outcome. Usage:
//   launch_starter [--log NAME] [--redirect] [--nowait] [--nojob] [--user]
//                  [--logind DIR] -- program [argument...]
#include "platform/usersession_linux.h"
#include "base/processutil.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Returns 2 for a usage error and otherwise 0, however the launch went: the child's exit code and
// the launch flags are only in the printed "result" line.
int main(int argc, char **argv)
{
    std::string logName;
    bool redirect = false;
    bool wait = true;
    bool job = true;
    bool user = false;
    int i = 1;
    // Stops with i on the "--". An option with a value takes the next word through ++i; as the
    // last word it fails its i + 1 < argc test and ends in the usage error.
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (option == "--log" && i + 1 < argc)
            logName = argv[++i];
        else if (option == "--redirect")
            redirect = true;
        else if (option == "--nowait")
            wait = false;
        else if (option == "--nojob")
            job = false;
        else if (option == "--user")
            user = true;
        else if (option == "--logind" && i + 1 < argc)
            usersession::setStateDirectoryForTesting(argv[++i]);
        else
            return 2;
    }
    // Covers a missing "--" (i equals argc) as well as one with no program after it.
    if (i + 1 >= argc)
        return 2;
    const std::string program = argv[i + 1];
    // For "launch_starter -- prog a" i is 1: the program is argv[2] and the arguments are the
    // range from argv + 3 to argv + 4, that is "a".
    const std::vector<std::string> arguments(argv + i + 2, argv + argc);
    processutil::setUserSessionPollIntervalForTesting(50);
    const auto info = processutil::runProcess(program, arguments, user ? 1 : 0, redirect, false, wait, logName,
                                              false, false, job);
    std::printf("result exit=%d failed=%d attempted=%d\n", info.exitCode, int(processutil::launchFailed()),
                int(processutil::launchAttempted()));
    if (info.sessionLeft)
        std::printf("result: the user left the seat\n");
    std::fflush(stdout);
    return 0;
}

// ovLauncher: the program of every tool's service. See launcher.h.
#include "launcher/launcher.h"

#include "platform/processjob_linux.h"

int main(int argc, char **argv)
{
    const int code = runLauncher(argc, argv);
    // What the tool left running in its job ends with the launcher.
    processjob::endAllJobs();
    return code;
}

// ovStartup: see startup.h.
#include "startup/startup.h"

int main(int argc, char **argv)
{
    return runStartup(argc, argv);
}

// ovBootstrap: see bootstrapper.h.
#include "bootstrap/bootstrapper.h"

int main(int argc, char **argv)
{
    return runBootstrap(argc, argv);
}

/*
 * Hands the program's arguments to overseerMain and returns its result as the exit code.
 */
#include "overseer/overseermain.h"

int main(int argc, char **argv)
{
    return overseerMain(argc, argv);
}

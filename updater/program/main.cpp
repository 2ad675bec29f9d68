/*
 * Hands the command line to updaterMain() and returns its exit code.
 */
#include "updater/program/updatermain.h"

int main(int argc, char **argv)
{
    return updaterMain(argc, argv);
}

/*
 * Passes the command line to screenControllerMain and returns its result as the exit code.
 */
#include "screencontroller/screencontrollermain.h"

int main(int argc, char **argv)
{
    return screenControllerMain(argc, argv);
}

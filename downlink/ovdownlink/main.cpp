/*
 * Program entry point; the result of downlinkMain becomes the exit code.
 */
#include "downlink/downlinkmain.h"

int main(int argc, char **argv)
{
    return downlinkMain(argc, argv);
}

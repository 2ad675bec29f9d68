// ovScreenUtils: see screenutils.h.
#include "screenutils/screenutils.h"

int main(int argc, char **argv)
{
    return runScreenUtils(argc, argv);
}

// ovWeb: see webmain.h.
#include "web/webmain.h"

int main(int argc, char **argv)
{
    return runWeb(argc, argv);
}

// ovInitBox: the setup wizard. The window through which a new box is set up
// by hand (display orientation, the system's own settings, the server
// connection) and, on a box that is set up, a small maintenance tool.
#include "initbox/initboxmain.h"

int main(int argc, char **argv)
{
    return initBoxMain(argc, argv);
}

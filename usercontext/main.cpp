// ovUserContext: see usercontext.h.
#include "usercontext/usercontext.h"

int main(int argc, char **argv)
{
    return runUserContext(argc, argv);
}

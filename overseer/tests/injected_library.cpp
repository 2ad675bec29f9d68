// A library put into a program with LD_PRELOAD, as a local user could put one
// into a copy of a tools program: it only announces itself.
#include <cstdio>

namespace {

__attribute__((constructor)) void announce()
{
    std::fputs("injected library loaded\n", stderr);
}

} // namespace

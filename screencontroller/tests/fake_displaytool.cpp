// Stands in for the web-view program and the screenshot utility of the box:
// copied into the tools folder under their names. Each start appends a line
// "<name> <pid> <arguments joined by '|'>" to $FAKE_DISPLAYTOOL_LOG, writes
// "output <arguments>" on standard output and "error <arguments>" on standard
// error. With --blackscreen among its arguments, or FAKE_DISPLAYTOOL_HANG
// set, it then runs until it is killed; otherwise it exits 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::string arguments;
    bool stay = std::getenv("FAKE_DISPLAYTOOL_HANG") != nullptr;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            arguments += '|';
        arguments += argv[i];
        if (std::strcmp(argv[i], "--blackscreen") == 0)
            stay = true;
    }
    const char *name = std::strrchr(argv[0], '/');
    name = name ? name + 1 : argv[0];
    if (const char *log = std::getenv("FAKE_DISPLAYTOOL_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s %d %s\n", name, int(::getpid()), arguments.c_str());
            std::fclose(file);
        }
    }
    std::printf("output %s\n", arguments.c_str());
    std::fprintf(stderr, "error %s\n", arguments.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    while (stay)
        ::pause();
    return 0;
}

// An exec or helper addon for the tests. It appends one line to the file named
// by OV_ADDON_RECORD:
//   pid=<pid> cwd=<folder> config=<CONFIG_DIR> argc=<n> args=<a1>|<a2>|...
// then acts on its first argument: "stay" runs until standard input closes
// or it is killed, "hold" until it is killed, "print" writes a line to standard output and one to
// standard error, anything else (or none) exits at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::string line = "pid=" + std::to_string(::getpid());
    char cwd[4096];
    line += " cwd=" + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?");
    const char *config = std::getenv("CONFIG_DIR");
    line += " config=" + std::string(config ? config : "<unset>");
    line += " argc=" + std::to_string(argc - 1) + " args=";
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? "|" : "") + std::string(argv[i]);
    if (const char *record = std::getenv("OV_ADDON_RECORD")) {
        if (FILE *out = std::fopen(record, "a")) {
            std::fprintf(out, "%s\n", line.c_str());
            std::fclose(out);
        }
    }

    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stay") {
        char buffer[64];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    } else if (mode == "hold") {
        for (;;)
            ::pause();
    } else if (mode == "print") {
        std::printf("hello from the addon\n");
        std::fflush(stdout);
        std::fprintf(stderr, "trouble in the addon\n");
    }
    return 0;
}

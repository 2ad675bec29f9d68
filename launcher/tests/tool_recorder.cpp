// A tool for the launcher tests. It writes what it was started with to
// $OV_RECORD_DIR/<its own name>: one "arg=<value>" line per argument, then
// one "env=<NAME>=<value>" line per environment variable. Then, with
// OV_RECORD_WAIT_FOR, it waits (at most OV_RECORD_WAIT_MS, 5000 by default)
// for that file to appear, and exits with OV_RECORD_EXIT (0 by default).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    const char *folder = std::getenv("OV_RECORD_DIR");
    std::string name = argv[0];
    name = name.substr(name.find_last_of('/') + 1);
    if (folder) {
        const std::string path = std::string(folder) + "/" + name;
        {
            std::ofstream out(path + ".tmp");
            for (int i = 1; i < argc; ++i)
                out << "arg=" << argv[i] << "\n";
            for (char **variable = environ; *variable; ++variable)
                out << "env=" << *variable << "\n";
        }
        std::rename((path + ".tmp").c_str(), path.c_str());
    }
    if (const char *waitFor = std::getenv("OV_RECORD_WAIT_FOR")) {
        const char *limit = std::getenv("OV_RECORD_WAIT_MS");
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit ? std::atoi(limit) : 5000);
        while (::access(waitFor, F_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char *code = std::getenv("OV_RECORD_EXIT");
    return code ? std::atoi(code) : 0;
}

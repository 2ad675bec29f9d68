// A tool for the installer's version checks. With --shortversion it prints
// OV_VERSION_OUTPUT ("11.3.2" when unset; "\n" in it is a line end) without
// adding a line end, writes OV_VERSION_STDERR to standard error, sleeps
// OV_VERSION_SLEEP_MS and exits with OV_VERSION_EXIT (0 when unset).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    bool shortVersion = false;
    for (int i = 1; i < argc; ++i)
        shortVersion = shortVersion || std::strcmp(argv[i], "--shortversion") == 0;
    if (!shortVersion)
        return 0;
    const char *sleep = std::getenv("OV_VERSION_SLEEP_MS");
    if (sleep)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
    const char *output = std::getenv("OV_VERSION_OUTPUT");
    std::string text = output ? output : "11.3.2";
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
        text.replace(at, 2, "\n");
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (const char *error = std::getenv("OV_VERSION_STDERR"))
        std::fputs(error, stderr);
    const char *code = std::getenv("OV_VERSION_EXIT");
    return code ? std::atoi(code) : 0;
}

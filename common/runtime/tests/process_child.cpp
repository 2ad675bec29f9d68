// A plain child program (not a tool: no quit socket). Usage:
//   process_child exit <code>        ends with code
//   process_child signal <number>    dies by the signal
//   process_child args <arg>...      prints each argument as "[arg]"
//   process_child env <name>...      prints "name=value" for each
//   process_child flood <bytes>      writes that many bytes at once
//   process_child pidfile <path>     writes its pid there and sleeps
//   process_child grandchild <path> leaves a child that writes its pid there
//                                    and sleeps, and ends
//   process_child ids                prints "uid=<uid> gid=<gid> groups=<count> (<gid> ...)",
//                                    the groups in ascending order
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "signal" && argc > 2) {
        std::signal(std::atoi(argv[2]), SIG_DFL);
        std::raise(std::atoi(argv[2]));
        return 1;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "env") {
        for (int i = 2; i < argc; ++i) {
            const char *value = std::getenv(argv[i]);
            std::printf("%s=%s\n", argv[i], value ? value : "<unset>");
        }
        return 0;
    }
    if (mode == "ids") {
        gid_t groups[256];
        const int count = ::getgroups(256, groups);
        std::sort(groups, groups + std::max(count, 0));
        std::printf("uid=%d gid=%d groups=%d (", int(::getuid()), int(::getgid()), count);
        for (int i = 0; i < count; ++i)
            std::printf(i ? " %d" : "%d", int(groups[i]));
        std::printf(")\n");
        return 0;
    }
    if (mode == "flood" && argc > 2) {
        const std::size_t size = std::strtoul(argv[2], nullptr, 10);
        std::string data(size, 'x');
        for (std::size_t i = 0; i < size; i += 64)
            data[i] = '\n';
        return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
    }
    int written[2] = {-1, -1};
    if (mode == "grandchild" && argc > 2) {
        if (::pipe(written) != 0)
            return 1;
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            return 1;
        if (grandchild > 0) {
            // Ends only once the grandchild's pid is on disk.
            ::close(written[1]);
            char byte;
            return ::read(written[0], &byte, 1) == 1 ? 0 : 1;
        }
        ::close(written[0]);
        mode = "pidfile";
    }
    if (mode == "pidfile" && argc > 2) {
        const std::string temporary = std::string(argv[2]) + ".tmp";
        FILE *file = std::fopen(temporary.c_str(), "w");
        if (!file)
            return 1;
        std::fprintf(file, "%d\n", int(::getpid()));
        std::fclose(file);
        std::rename(temporary.c_str(), argv[2]);
        if (written[1] >= 0)
            (void)!::write(written[1], "x", 1);
        for (;;)
            ::pause();
    }
    return 2;
}

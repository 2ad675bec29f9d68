// A service process for the watcher's tests: it owns nothing but its own
// figures and changes them on command, one command per line on standard
// input, each answered with one line:
//   align          pads the read and written byte counters to whole KB
//   io R W         reads R bytes from /dev/zero and writes W to /dev/null
//   alloc MB       allocates and touches MB MiB
//   map MB         maps MB MiB of address space without touching it
//   threads N      starts N more threads that only wait
//   quit           ends the process
// It prints "ready <pid>" first and ends when its input closes. Started with
// --detached (as the service manager starts it, input on /dev/null) it only
// waits for SIGTERM.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void answer(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void transfer(const char *path, size_t bytes, bool write)
{
    const int fd = ::open(path, write ? O_WRONLY : O_RDONLY);
    if (fd < 0)
        return;
    std::vector<char> buffer(bytes > 0 ? bytes : 1, 0);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = write ? ::write(fd, buffer.data(), bytes - done) : ::read(fd, buffer.data(), bytes - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

unsigned long long field(const std::string &text, const char *name)
{
    const size_t at = text.find(name);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + std::strlen(name), nullptr, 10);
}

// The io file is read with one call; its figures do not include that call,
// which the kernel adds once it returns.
void align()
{
    const int fd = ::open("/proc/self/io", O_RDONLY);
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    const std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    const unsigned long long read = field(text, "rchar: ") + static_cast<unsigned long long>(n > 0 ? n : 0);
    const unsigned long long written = field(text, "wchar: ");
    transfer("/dev/zero", (1024 - read % 1024) % 1024, false);
    transfer("/dev/null", (1024 - written % 1024) % 1024, true);
}

void *idle(void *)
{
    for (;;)
        ::pause();
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--detached") == 0) {
        for (;;)
            ::pause();
    }
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::vector<void *> kept;
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned long long a = 0;
        unsigned long long b = 0;
        const char *reply = "done";
        if (std::strncmp(line, "align", 5) == 0) {
            align();
            reply = "aligned";
        } else if (std::sscanf(line, "io %llu %llu", &a, &b) == 2) {
            transfer("/dev/zero", a, false);
            transfer("/dev/null", b, true);
        } else if (std::sscanf(line, "alloc %llu", &a) == 1) {
            char *block = static_cast<char *>(std::malloc(a << 20));
            if (block)
                std::memset(block, 1, a << 20);
            kept.push_back(block);
        } else if (std::sscanf(line, "map %llu", &a) == 1) {
            // Address space only: the mapping is never touched and stays.
            ::mmap(nullptr, a << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        } else if (std::sscanf(line, "threads %llu", &a) == 1) {
            for (unsigned long long i = 0; i < a; ++i) {
                pthread_t thread;
                pthread_create(&thread, nullptr, idle, nullptr);
                pthread_detach(thread);
            }
        } else if (std::strncmp(line, "quit", 4) == 0) {
            answer("bye");
            std::_Exit(0);
        }
        answer(reply);
    }
    for (void *block : kept)
        std::free(block);
    return 0;
}

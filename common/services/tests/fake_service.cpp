// A service process for the tests: it appends what happens to it to the file
// named by FAKE_SERVICE_LOG, one line per event:
//   started NAME PID
//   argv NAME ARG|ARG|...
//   after NAME DEP yes|no     (for --after DEP: DEP's process ran when NAME started)
//   stopped NAME
// and waits for SIGTERM (ignored with --ignore-term), or exits at once with
// --exit-now; with --exit-with DEP it exits (code 1) as soon as DEP's process
// is gone, as a tool ends when it loses its bus.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

static void logLine(const std::string &line)
{
    const char *file = std::getenv("FAKE_SERVICE_LOG");
    if (!file)
        return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

static bool dependencyRuns(const std::string &dependency)
{
    const char *prefix = std::getenv("ORVANTA_PATH_PREFIX");
    const std::string state = std::string(prefix ? prefix : "") + "/opt/orvanta/data/services/" + dependency + ".pid";
    std::ifstream in(state);
    long pid = 0;
    if (!(in >> pid) || pid <= 0)
        return false;
    // A zombie that nobody reaped yet has ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

int main(int argc, char **argv)
{
    std::string name = "unnamed";
    bool ignoreTerm = false;
    bool exitNow = false;
    std::string exitWith;
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += (i > 1 ? "|" : "") + std::string(argv[i]);
        if (!std::strcmp(argv[i], "--name") && i + 1 < argc)
            name = argv[i + 1];
        if (!std::strcmp(argv[i], "--ignore-term"))
            ignoreTerm = true;
        if (!std::strcmp(argv[i], "--exit-now"))
            exitNow = true;
        if (!std::strcmp(argv[i], "--exit-with") && i + 1 < argc)
            exitWith = argv[i + 1];
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    if (ignoreTerm)
        ::signal(SIGTERM, SIG_IGN);
    else
        ::sigprocmask(SIG_BLOCK, &set, nullptr);

    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--after"))
            logLine("after " + name + " " + argv[i + 1] + (dependencyRuns(argv[i + 1]) ? " yes" : " no"));
    }
    logLine("argv " + name + " " + arguments);
    logLine("started " + name + " " + std::to_string(::getpid()));
    if (exitNow)
        return 0;

    if (ignoreTerm) {
        for (;;)
            ::pause();
    }
    if (!exitWith.empty()) {
        const timespec tick{0, 10 * 1000 * 1000};
        while (::sigtimedwait(&set, nullptr, &tick) < 0) {
            if (!dependencyRuns(exitWith)) {
                logLine("lost " + name + " " + exitWith);
                return 1;
            }
        }
        logLine("stopped " + name);
        return 0;
    }
    int signal = 0;
    ::sigwait(&set, &signal);
    logLine("stopped " + name);
    return 0;
}

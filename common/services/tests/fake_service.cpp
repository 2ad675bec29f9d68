// A service process for the tests: it appends what happens to it to the file
// named by FAKE_SERVICE_LOG, one line per event:
//   started NAME PID
//   argv NAME ARG|ARG|...
//   after NAME DEP yes|no     (for --after DEP: DEP's process ran when NAME started)
//   stopped NAME
// and waits for SIGTERM (ignored with --ignore-term), or exits at once with
// --exit-now.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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
    return (in >> pid) && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

int main(int argc, char **argv)
{
    std::string name = "unnamed";
    bool ignoreTerm = false;
    bool exitNow = false;
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += (i > 1 ? "|" : "") + std::string(argv[i]);
        if (!std::strcmp(argv[i], "--name") && i + 1 < argc)
            name = argv[i + 1];
        if (!std::strcmp(argv[i], "--ignore-term"))
            ignoreTerm = true;
        if (!std::strcmp(argv[i], "--exit-now"))
            exitNow = true;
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
    int signal = 0;
    ::sigwait(&set, &signal);
    logLine("stopped " + name);
    return 0;
}

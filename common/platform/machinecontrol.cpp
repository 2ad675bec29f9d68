/*
 * Carries out machine changes by starting system programs and waiting for them, except for the
 * clock, which is set by a direct system call. Callers get a MachineControl from current(); its
 * methods build an argument list and go through runProgram or spawnAndWait, whose exit code they
 * turn into their own result or drop. The replacement pointer is the shared state: while it is
 * null, current() answers with the one real control.
 */
#include "platform/machinecontrol.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace machinecontrol {

namespace {

// quiet: the program's output goes to /dev/null.
int spawnAndWait(const std::string &program, const std::initializer_list<std::string> &arguments, bool quiet)
{
    // argv points into these strings, so the list is complete before the first pointer is taken;
    // growing it later could move the texts and leave dangling pointers.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno; there is no child to
    // wait for then.
    if (spawned != 0)
        return -1;
    int status = 0;
    // A signal handler may interrupt the wait, which must then go on, or the ended child would
    // stay unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Example: a program killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int runProgram(const std::string &program, const std::initializer_list<std::string> &arguments)
{
    return spawnAndWait(program, arguments, false);
}

namespace {

class RealMachineControl : public MachineControl
{
public:
    void reboot() override { runProgram("systemctl", {"reboot"}); }

    int logOff() override
    {
        const char *session = std::getenv("XDG_SESSION_ID");
        // An empty XDG_SESSION_ID counts as unset. The exit code is then turned round: 0 becomes
        // 1, anything else, -1 included, becomes 0.
        const int code = session && *session ? runProgram("loginctl", {"terminate-session", session})
                                             : runProgram("loginctl", {"terminate-seat", "seat0"});
        return code == 0 ? 1 : 0;
    }

    void setTimeSynchronisation(bool enabled) override
    {
        runProgram("timedatectl", {"set-ntp", enabled ? "true" : "false"});
    }

    void setTimeZone(const std::string &ianaId) override { runProgram("timedatectl", {"set-timezone", ianaId}); }

    int setClock(int64_t secondsSinceEpoch) override
    {
        static_assert(sizeof(time_t) >= 8, "the clock needs 64-bit seconds");
        timespec time{};
        time.tv_sec = static_cast<time_t>(secondsSinceEpoch);
        return ::clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : errno;
    }

    bool restartNetwork() override
    {
        // Both codes are stored before they are compared: with the calls inside the && a failed
        // "off" would skip "on".
        const int down = runProgram("nmcli", {"networking", "off"});
        const int up = runProgram("nmcli", {"networking", "on"});
        return down == 0 && up == 0;
    }

    bool rotateOutput(const std::string &display, const std::string &output, int degrees) override
    {
        // Any other angle falls to "normal": 0, but also 360 or -90.
        const char *rotation = degrees == 90 ? "left" : degrees == 180 ? "inverted" : degrees == 270 ? "right"
                                                                                                   : "normal";
        if (display.empty())
            return runProgram("xrandr", {"--output", output, "--rotate", rotation}) == 0;
        return runProgram("xrandr", {"-display", display, "--output", output, "--rotate", rotation}) == 0;
    }

    bool keepDisplayOn(const std::string &display) override
    {
        // A server without DPMS (Xvfb) refuses the second step; the screen
        // saver reset is what tells whether the display was reached.
        const bool reset = display.empty() ? runProgram("xset", {"s", "reset"}) == 0
                                           : runProgram("xset", {"-display", display, "s", "reset"}) == 0;
        // Its usage text on such a server is no news: not shown.
        if (display.empty())
            spawnAndWait("xset", {"dpms", "force", "on"}, true);
        else
            spawnAndWait("xset", {"-display", display, "dpms", "force", "on"}, true);
        return reset;
    }

    bool setDisplayPower(const std::string &display, bool on) override
    {
        const char *level = on ? "on" : "off";
        // Unlike in keepDisplayOn, a server that refuses DPMS makes this call fail.
        if (display.empty())
            return runProgram("xset", {"dpms", "force", level}) == 0;
        return runProgram("xset", {"-display", display, "dpms", "force", level}) == 0;
    }
};

RealMachineControl realControl;
std::atomic<MachineControl *> replacement{nullptr};

} // namespace

MachineControl &current()
{
    MachineControl *control = replacement.load();
    return control ? *control : realControl;
}

void setForTesting(MachineControl *control)
{
    // Only the pointer is kept, so the object must outlive its use; references already handed out
    // by current() are not redirected.
    replacement.store(control);
}

} // namespace machinecontrol

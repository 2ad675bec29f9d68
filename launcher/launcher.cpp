/*
 * Turns one command line into a child process and passes on its exit code: a tool, a shell with
 * the same environment, or the bus daemon; it can also just list versions. The bus branch leaves
 * early and prepares its run folder, config and socket before the daemon starts. For a tool the
 * order matters: its folder is found first, because the framework version may be read from there,
 * and the environment is filled in before the start, because the child inherits it. A check that
 * fails prints a message and returns 1 before the tool is started.
 */
#include "launcher/launcher.h"

#include "base/busaddress.h"
#include "base/commandline.h"
#include "base/fileutil.h"
#include "base/paths.h"
#include "base/processutil.h"
#include "base/rundir.h"
#include "base/stringutil.h"
#include "launcher/busconfigtemplate.h"
#include "launcher/environmentvariable.h"
#include "launcher/versionlisting.h"
#include "platform/processjob_linux.h"
#include "platform/toolsaccount.h"
#include "platform/trustedfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *busDaemon = "/usr/bin/dbus-daemon";

std::string configPath()
{
    return rundir::path() + "/ovbus.conf";
}

bool writeAll(int fd, const std::string &content)
{
    size_t done = 0;
    while (done < content.size()) {
        // write may take fewer bytes than asked for, so each round goes on from done: after 100 of
        // 250 bytes the next call offers the remaining 150.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // A signal that arrives before anything was written is no failure; the same bytes are
        // offered again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since a write that makes no progress would keep this loop
        // running forever.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Readable by the tools' group only: it names the socket and the group.
bool writeConfigAtomically(const std::string &path, const std::string &content)
{
    // The temporary file lies beside its target so that rename stays within one file system and
    // swaps the config in a single step; a reader finds the old text or the new, never half of it.
    // mkostemp writes the final name into this string, which is why it is not const.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file for its owner alone. fchmod ignores the umask, so the group's read
    // permission is set exactly as written.
    bool ok = ::fchmod(fd, 0640) == 0;
    if (::fchown(fd, static_cast<uid_t>(-1), toolsaccount::groupId()) != 0) {
        // Left in the run folder's group when the change is refused.
    }
    // The content is flushed to disk before the rename, or a crash could leave the final name
    // pointing at an empty or partial file.
    ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
    ::close(fd);
    // On failure the earlier config, if there is one, stays as it was and only the temporary file
    // is removed.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A socket file that nobody listens on (left by a daemon that was killed)
// would make the new daemon fail to bind.
void removeStaleSocket(const std::string &path)
{
    struct stat info;
    // lstat does not follow a symbolic link, so a link or an ordinary file under this name is left
    // alone.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero, which the zero-filled address supplies. With
    // Linux's 108-byte sun_path, 107 characters still fit; a longer path is not probed and its
    // file stays.
    if (path.size() < sizeof address.sun_path) {
        path.copy(address.sun_path, path.size());
        // Only a refused connection shows that nobody listens. If connect succeeds, a daemon is
        // alive and keeps its socket; other errors prove nothing, so the file stays then as well.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            && errno == ECONNREFUSED)
            ::unlink(path.c_str());
    }
    ::close(fd);
}

int runBusDaemon(bool ownConsole)
{
    if (!rundir::ensure()) {
        std::fprintf(stderr, "ERROR: Cannot create %s, bailing.\n", rundir::path().c_str());
        return 1;
    }
    const std::string config = busaddress::renderDaemonConfig(
        busConfigTemplate, busaddress::socketPath(), busaddress::groupText(toolsaccount::groupId()));
    if (!writeConfigAtomically(configPath(), config)) {
        std::fprintf(stderr, "ERROR: Cannot write %s, bailing.\n", configPath().c_str());
        return 1;
    }
    removeStaleSocket(busaddress::socketPath());
    // --nofork keeps the daemon in the foreground, so the exit code returned here is its own and
    // not that of a parent which forked and left.
    const processutil::ProcessInfo info =
        processutil::runProcess(busDaemon, {"--config-file=" + configPath(), "--nofork"}, 0, false, ownConsole,
                                true, std::string(), true, false, true);
    return info.exitCode;
}

std::string withoutBlanks(const std::string &text)
{
    // Blanks inside the text go as well as those around it: " 5.15 \r" becomes "5.15", and a line
    // of blanks becomes empty.
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n' && c != '\t' && c != ' ')
            out += c;
    }
    return out;
}

std::string firstLineOf(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    // A file that is missing or cannot be read gives an empty string, which runLauncher treats as
    // no version named.
    if (in)
        std::getline(in, line);
    return line;
}

bool isRegularFile(const std::string &path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes, while a folder or a
    // dangling link does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "$P$G" is the Windows prompt's folder and ">".
std::string shellPrompt(const std::string &toolVersion, const std::string &framework)
{
    // Bash replaces \w with its working folder each time it shows the prompt; the versions are
    // fixed when the shell starts.
    return "(ovshell,ver=" + toolVersion + ",fw=" + framework + ")\\w>";
}

} // namespace

int runLauncher(int argc, char **argv)
{
    CommandLine commandLine(argc, argv, "ovLauncher");
    TCLAP::CmdLine &parser = commandLine.commandLine();
    TCLAP::ValueArg<std::string> list("l", "list", "List installed versions of components (tool, addon, framework, all)",
                                      false, std::string(), "string", parser);
    TCLAP::ValueArg<std::string> tool("t", "tool", "Name of the tool (ovPlayer, ovDownlink, etc.)", false,
                                      std::string(), "toolname", parser);
    TCLAP::ValueArg<std::string> packageVersion("p", "packageVersion",
                                                "Version of the tool to be used (default: current)", false,
                                                "current", "version", parser);
    // The default is empty, not "current", so that a tool's .qtinfo file can name the version
    // before "current" is used.
    TCLAP::ValueArg<std::string> framework("f", "framework", "Version of the framework to be used (default: current)",
                                           false, std::string(), "version", parser);
    TCLAP::ValueArg<int> user("u", "user", "Start application in a user context", false, -1, "uid", parser);
    TCLAP::ValueArg<std::string> toolArguments("a", "args", "Arguments to pass to the application", false,
                                               std::string(), "args", parser);
    TCLAP::ValueArg<std::string> toolPath("b", "toolpath", "Provides a path for the tool", false, std::string(),
                                          "string", parser);
    TCLAP::SwitchArg debugLog("d", "debuglog", "Enable debug log forwarding", parser, false);
    TCLAP::SwitchArg ipc("i", "ipc", "Start DBus IPC daemon (Windows only)", parser, false);
    TCLAP::SwitchArg outputRedirect("o", "outputredirect", "Output stdout of tool (Windows only)", parser, false);
    TCLAP::SwitchArg noStartup("n", "nostartup", "Skip execution of ovStartup tool (Windows only)", parser, false);
    TCLAP::SwitchArg shell("s", "shell", "Start a shell with the default environment", parser, false);
    commandLine.handleStandardSwitches();

    // When listInstalledVersions returns false, the run goes on as if -l had not been given.
    if (list.isSet() && listInstalledVersions(list.getValue()))
        return 0;

    const bool redirect = outputRedirect.getValue() || debugLog.getValue();
    if (ipc.getValue())
        return runBusDaemon(redirect);

    const std::string toolName = tool.getValue();
    const std::string toolVersion = packageVersion.getValue();
    std::string program;
    std::string toolDirectory;
    if (!shell.getValue()) {
        if (toolPath.getValue().empty()) {
            program = paths::getToolExecutable(toolName, toolVersion);
            toolDirectory = paths::getToolDir(toolName, toolVersion);
        } else {
            // A folder named on the command line may come from a setting the
            // tools' group writes: the tool runs, and its folder goes first
            // in PATH, only as the file the check resolved.
            std::string problem;
            program = trustedfile::resolve(toolPath.getValue() + "/" + toolName, &problem);
            if (program.empty()) {
                std::fprintf(stderr, "ERROR: Refusing to start %s from %s: %s\n", toolName.c_str(),
                             toolPath.getValue().c_str(), problem.c_str());
                return 1;
            }
            // The cut is made before the last slash: "/opt/x/ovPlayer" gives "/opt/x". For a
            // program directly under the root that would leave an empty string, hence the separate
            // case.
            const auto slash = program.find_last_of('/');
            toolDirectory = slash == 0 ? std::string("/") : program.substr(0, slash);
        }
        if (!fileutil::isDirectory(toolDirectory)) {
            std::printf("ERROR: directory %s does not exist, bailing.\n", toolDirectory.c_str());
            return 1;
        }
        if (!isRegularFile(program)) {
            std::fprintf(stderr, "ERROR: File %s does not exist, bailing.\n", program.c_str());
            return 1;
        }
        if (!fileutil::isExecutableName(program)) {
            std::fprintf(stderr, "ERROR: %s is not executable, bailing.\n", program.c_str());
            return 1;
        }
    }

    std::string frameworkVersion = framework.getValue();
    // A version given with -f wins over .qtinfo. A shell skips the file because its toolDirectory
    // is still empty here, and the path would become "/.qtinfo".
    if (!shell.getValue() && frameworkVersion.empty())
        frameworkVersion = firstLineOf(toolDirectory + "/.qtinfo");
    frameworkVersion = withoutBlanks(frameworkVersion);
    // This test comes after the blanks are removed, so a .qtinfo line holding only spaces or a
    // carriage return also ends up as "current".
    if (frameworkVersion.empty())
        frameworkVersion = "current";
    EnvironmentVariable("OV_FW_VERSION", false).set(frameworkVersion);
    EnvironmentVariable("OV_TOOL_VERSION", false).set(toolVersion);

    if (shell.getValue()) {
        program = "/bin/bash";
        toolDirectory = paths::getToolDir("ovLauncher", toolVersion);
    }

    const std::string libraryDirectory = paths::getFrameworkBinDir(frameworkVersion);
    const std::string pluginDirectory = paths::getFrameworkPluginsDir(frameworkVersion);
    // The version came unchecked from the command line or .qtinfo; one without these folders is
    // caught here instead of when the child looks for its libraries.
    if (!fileutil::isDirectory(libraryDirectory)) {
        std::fprintf(stderr, "ERROR: Framework library path %s does not exist, bailing.\n", libraryDirectory.c_str());
        return 1;
    }
    if (!fileutil::isDirectory(pluginDirectory)) {
        std::fprintf(stderr, "ERROR: Framework plugin path %s does not exist, bailing.\n", pluginDirectory.c_str());
        return 1;
    }

    // The box's own bus, whatever the caller had.
    EnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", false).set(busaddress::defaultAddress());
    // These are set, not joined, so whatever the caller had in them is dropped; only PATH keeps
    // its old entries.
    EnvironmentVariable("QML2_IMPORT_PATH", true).set(paths::getFrameworkQmlDir(frameworkVersion));
    EnvironmentVariable("QT_PLUGIN_PATH", true).set(pluginDirectory);
    EnvironmentVariable("QTDIR", false).set(paths::getFrameworkDir(frameworkVersion));
    const EnvironmentVariable path("PATH", true);
    // The last one prepended is searched first: with "/usr/bin" as the old value, PATH becomes the
    // tool's folder, then the framework's, then "/usr/bin". The folders appended further down are
    // searched last.
    path.prepend(libraryDirectory);
    path.prepend(toolDirectory);

    std::vector<std::string> arguments;
    if (shell.getValue()) {
        EnvironmentVariable("PS1", false).set(shellPrompt(toolVersion, frameworkVersion));
        // Without --norc an interactive bash would read the user's .bashrc, which could replace
        // the prompt and PATH set here.
        arguments.push_back("--norc");
    } else {
        stringutil::split(toolArguments.getValue(), ' ', arguments);
    }
    path.append(paths::getLauncherDir());
    path.append(paths::getCurrentToolsDir() + "/bin");

    // A tool in the user's session lives as long as its user is logged on at
    // seat0: when another user (or nobody) is, it ends with everything of that
    // session, and starts again for the next user.
    for (;;) {
        // The start-up program runs before the player and the setup wizard,
        // in the user's session, and is not waited for.
        if (!noStartup.getValue() && user.getValue() != -1 && (toolName == "ovPlayer" || toolName == "ovInitBox")) {
            // This goes through the launcher again with ovStartup as the tool, a name the
            // condition above does not match, so the nested launcher starts no further one. Being
            // inside the loop, it runs again for every new session.
            processutil::runProcess(paths::getLauncherExecutableOfVersion(toolVersion), {"-t", "ovStartup"}, 1000,
                                    false, false, false, toolName, false, true, true);
        }
        const processutil::ProcessInfo info = processutil::runProcess(
            program, arguments, user.getValue(), redirect, false, true, toolName, false, toolName == "ovVigil", true);
        // A tool that ended by itself ends the launcher with the same exit code; only a left
        // session leads to another round.
        if (!info.sessionLeft)
            return info.exitCode;
        // The start-up program of the left session goes with it.
        processjob::endAllJobs();
    }
}

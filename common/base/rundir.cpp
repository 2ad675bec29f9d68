/*
 * Builds the paths of the run folder and its session subfolder, makes both with their modes, and
 * draws and checks the names of quit sockets. The single-path functions choose the folder by the
 * effective user, the candidate functions return both, the run folder first.
 */
#include "base/rundir.h"

#include "base/datafolders.h"
#include "base/fileutil.h"
#include "base/paths.h"
#include "platform/toolsaccount.h"

#include <cerrno>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rundir {

namespace {

// Must stay above quitSocketName, which is built from it during static initialization.
const std::string quitSocketPrefix = "ovLauncher_";
const std::string quitSocketName = "/" + quitSocketPrefix;

// Its owner or root sets a folder's mode; anyone else uses it as it is.
bool mayChange(const std::string &folder)
{
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_uid == ::geteuid() || ::geteuid() == 0);
}

// A failing chown (not root, not a member) keeps the caller's group, which
// is the tools' group on a box where the tools run as one user.
bool setMode(const std::string &folder, mode_t mode)
{
    (void)::chown(folder.c_str(), static_cast<uid_t>(-1), toolsaccount::groupId());
    // Only the mode decides the result.
    return ::chmod(folder.c_str(), mode) == 0;
}

} // namespace

std::string path()
{
    return paths::getDataDir() + "/run";
}

std::string sessionPath()
{
    return path() + "/session";
}

bool ensure()
{
    const std::string dir = path();
    if (!fileutil::isDirectory(dir) && !datafolders::create(dir))
        return false;
    // Somebody else's folder is taken as it is, so its mode is not checked.
    if (!mayChange(dir))
        return fileutil::isDirectory(dir);
    if (!setMode(dir, 0750))
        return false;
    const std::string session = sessionPath();
    // The second isDirectory accepts a folder that another process made between the first check
    // and mkdir. A session folder that cannot be made still returns true, as the result speaks for
    // the run folder only.
    if (!fileutil::isDirectory(session) && ::mkdir(session.c_str(), 0700) != 0 && !fileutil::isDirectory(session))
        return true;
    if (mayChange(session))
        (void)setMode(session, S_ISGID | S_ISVTX | 0770);
    return true;
}

std::string ensureQuitFolder()
{
    const bool made = ensure();
    if (::geteuid() == 0)
        return made ? path() : std::string();
    // Others ignore ensure()'s result and need a session folder they can write to and enter.
    const std::string session = sessionPath();
    return fileutil::isDirectory(session) && ::access(session.c_str(), W_OK | X_OK) == 0 ? session : std::string();
}

std::string quitSocketPath(long pid)
{
    return (::geteuid() == 0 ? path() : sessionPath()) + quitSocketName + std::to_string(pid);
}

std::vector<std::string> quitSocketCandidates(long pid)
{
    return {path() + quitSocketName + std::to_string(pid), sessionPath() + quitSocketName + std::to_string(pid)};
}

std::string newQuitSocketName()
{
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    // getrandom may be interrupted or deliver fewer bytes than asked, so each round requests the
    // rest.
    while (got < sizeof bytes) {
        const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += std::size_t(read);
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = quitSocketPrefix;
    for (const unsigned char byte : bytes) {
        // High half first: 0x3f becomes "3f", so 8 bytes give 16 digits.
        name += digits[byte >> 4];
        name += digits[byte & 0x0f];
    }
    return name;
}

bool isQuitSocketName(const std::string &name)
{
    if (name.compare(0, quitSocketPrefix.size(), quitSocketPrefix) != 0)
        return false;
    const std::string digits = name.substr(quitSocketPrefix.size());
    // Hexadecimal digits leave no room for "/" or "..", and quitSocketPath(name) appends its
    // argument unchecked.
    return !digits.empty() && digits.size() <= 32
        && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string quitSocketPath(const std::string &name)
{
    return (::geteuid() == 0 ? path() : sessionPath()) + "/" + name;
}

std::vector<std::string> quitSocketCandidates(const std::string &name)
{
    return {path() + "/" + name, sessionPath() + "/" + name};
}

} // namespace rundir

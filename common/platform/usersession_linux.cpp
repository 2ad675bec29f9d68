/*
 * Answers who sits at seat0 by reading the seat's state file and then the file of the session it
 * names. activeSession() joins that with the account database, while sessionOfUser() takes the
 * same account data and lays the environment over it. Each query reads the files afresh and keeps
 * nothing between calls. SeatWatch gives only a wake-up, after which the caller has to query
 * again. The state folder is the one shared value, guarded by a mutex.
 */
#include "platform/usersession_linux.h"

#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usersession {

namespace {

std::mutex stateMutex;
std::string stateDirectory = "/run/systemd";

// Returns a copy, so the lock is not held during file reads.
std::string stateRoot()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return stateDirectory;
}

// logind's state files are NAME=value lines.
std::map<std::string, std::string> readState(const std::string &path)
{
    // A file that cannot be opened gives an empty map, which callers see as missing keys. The
    // split is at the first '=', so "A=b=c" gives A the value "b=c"; a repeated key keeps its last
    // value.
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && line[0] != '#')
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

bool fileExists(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Leaves the session untouched when the account is not found; display and xauthority are for the
// caller to set.
bool fillAccount(uid_t uid, Session *session)
{
    std::vector<char> buffer(16384);
    passwd entry;
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    session->uid = uid;
    session->gid = found->pw_gid;
    session->userName = found->pw_name;
    session->home = found->pw_dir;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When 64 entries are too few, count comes back as the number needed and the call is repeated.
    // Otherwise count is the number found, and the resize after it drops the unused zeros, which
    // would read as group 0.
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(count));
    session->groups = groups;
    session->runtimeDir = "/run/user/" + std::to_string(uid);
    return true;
}

} // namespace

bool activeSession(Session *session)
{
    // One copy of the root serves both reads, so seat and session come from the same folder.
    const std::string root = stateRoot();
    auto seat = readState(root + "/seats/seat0");
    const auto activeUid = seat.find("ACTIVE_UID");
    const auto active = seat.find("ACTIVE");
    if (activeUid == seat.end() || active == seat.end() || active->second.empty())
        return false;
    char *end = nullptr;
    const unsigned long uid = std::strtoul(activeUid->second.c_str(), &end, 10);
    // The whole value must be a number: an empty one stops at its start and "1000x" stops at the
    // x.
    if (end == activeUid->second.c_str() || *end)
        return false;
    auto sessionState = readState(root + "/sessions/" + active->second);
    // A display manager's log-on screen and lock screen are sessions of
    // their own account at the seat; nobody is logged on while they show.
    const auto sessionClass = sessionState.find("CLASS");
    // A session file without CLASS, or one that cannot be read, is not refused here.
    if (sessionClass != sessionState.end() && sessionClass->second != "user")
        return false;
    if (!fillAccount(static_cast<uid_t>(uid), session))
        return false;
    // A missing DISPLAY becomes an empty string.
    session->display = sessionState["DISPLAY"];
    const std::string xauthority = session->home + "/.Xauthority";
    session->xauthority = fileExists(xauthority) ? xauthority : std::string();
    return true;
}

bool seatIsLocked()
{
    const std::string root = stateRoot();
    auto seat = readState(root + "/seats/seat0");
    const auto active = seat.find("ACTIVE");
    if (active == seat.end() || active->second.empty())
        return false;
    auto sessionState = readState(root + "/sessions/" + active->second);
    const auto sessionClass = sessionState.find("CLASS");
    // activeSession() returns false for this class too, so this tells a locked seat from one where
    // nobody is logged on.
    return sessionClass != sessionState.end() && sessionClass->second == "lock-screen";
}

bool seatManagerRuns()
{
    // logind keeps a file per seat here, and seat0 always exists while it
    // runs (an empty seats folder may come with the machine's image).
    return fileExists(stateRoot() + "/seats/seat0");
}

bool sessionOfUser(uid_t uid, Session *session)
{
    if (!fillAccount(uid, session))
        return false;
    // Each variable replaces its field only when set; without XDG_RUNTIME_DIR the
    // "/run/user/<uid>" from fillAccount() stays.
    if (const char *display = std::getenv("DISPLAY"))
        session->display = display;
    if (const char *xauthority = std::getenv("XAUTHORITY"))
        session->xauthority = xauthority;
    if (const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR"))
        session->runtimeDir = runtimeDir;
    return true;
}

SeatWatch::SeatWatch()
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // logind replaces a seat's file by a rename; a writer in place closes it.
    if (m_fd >= 0
        && ::inotify_add_watch(m_fd, (stateRoot() + "/seats").c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF)
            < 0) {
        ::close(m_fd);
        // Makes descriptor() report -1 and keeps the destructor from closing the descriptor twice.
        m_fd = -1;
    }
}

SeatWatch::~SeatWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SeatWatch::clear()
{
    char events[4096];
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop. The
    // events are dropped unread, since the seat has to be queried again anyway.
    while (m_fd >= 0 && ::read(m_fd, events, sizeof events) > 0) { }
}

// Later queries use the new folder, but a SeatWatch that already exists keeps watching the one it
// was made with.
void setStateDirectoryForTesting(const std::string &directory)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    stateDirectory = directory;
}

} // namespace usersession

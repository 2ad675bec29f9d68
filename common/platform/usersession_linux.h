#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The interactive user's graphical session, read from logind's state files
// (/run/systemd/seats/seat0 names the active session and its user, the
// session's file its display). Plain file reads; nothing blocks.
namespace usersession {

struct Session
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string userName;
    std::string home;
    std::string display;     // may be empty (the session did not say)
    std::string xauthority;  // may be empty
    std::string runtimeDir;  // "/run/user/<uid>"
};

// The user of the active session on seat0; false while nobody is logged on,
// also while the active session is a display manager's log-on or lock
// screen (logind's CLASS other than "user").
bool activeSession(Session *session);

// Whether the active session on seat0 is a lock screen (logind's CLASS
// "lock-screen"): the user who locked the seat has not left it.
bool seatIsLocked();

// Whether a seat manager (logind) keeps seats on this machine; false in a
// container or on a machine without one, where nobody ever logs on at seat0.
bool seatManagerRuns();

// The account data of uid, with the display and X authority of the current
// environment (for a starter that is not root and starts as itself).
bool sessionOfUser(uid_t uid, Session *session);

// Tells a waiter that seat0's session may have changed: a descriptor for
// poll() that turns readable when logind writes, renames or removes a file
// in its seats folder (inotify). Where none can be made, descriptor() is -1
// and the waiter looks at the seat at its own pace. Not thread-safe.
class SeatWatch
{
public:
    SeatWatch();
    ~SeatWatch();
    SeatWatch(const SeatWatch &) = delete;
    SeatWatch &operator=(const SeatWatch &) = delete;

    int descriptor() const { return m_fd; }
    // Reads what is pending, so that the descriptor waits for the next change.
    void clear();

private:
    int m_fd = -1;
};

// Test seam: the folder that stands for /run/systemd.
void setStateDirectoryForTesting(const std::string &directory);

} // namespace usersession

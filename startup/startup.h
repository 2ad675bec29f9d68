#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

// ovStartup: started by the launcher in the user's session before the player
// and the setup wizard; lifts the session's foreground lock, stays 5 s and
// exits 0 (earlier on its starter's quit message or a signal).
int runStartup(int argc, char **argv);

// The session's foreground-lock timeout. X11 has no foreground lock: both
// debug lines are written and nothing changes, so the value read back is 0.
void setForegroundLockTimeout();

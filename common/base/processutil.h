#pragma once

#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Starting and ending child processes, and the small process and window
// operations several programs share.
//
// A launch forks the program (argv passed as given, never through a shell),
// optionally as the interactive user, optionally inside a job (the child dies
// with its starter), optionally forwarding its output into the starter's
// daily log, and optionally waits for it. While it waits, a close request
// (postCloseRequest) tells the child to quit through its quit socket instead
// of killing it.
//
// Output lines of these operations go to standard output (the program's
// daily log) without a time stamp.
namespace processutil {

struct ProcessInfo
{
    int exitCode = 0;
    int processId = 0;
    std::string program;
    std::string arguments;                 // each argument preceded by one blank (for the log)
    std::vector<std::string> argumentList; // what the child receives
    bool hidden = false;
    bool redirectOutput = false;
    bool newConsole = false;
    bool waitForExit = false;
    std::string logName;
    // Date of the last switch of the forwarded output to a daily file; 0: none.
    int lastLogYear = 0;
    int lastLogMonth = 0;
    int lastLogDay = 0;
    bool started = false;
    bool failed = false;
    bool finished = false;
    // The child's process group (the job); 0 without a job. It is killed
    // when the starter ends.
    pid_t job = 0;
    // The child ran for seat0's user, who left (see runProcess): it was
    // ended, or had ended, when another user or nobody was logged on there.
    bool sessionLeft = false;
};

// Starts program with arguments. userId > 0: in the interactive user's
// session (the user of the active graphical session when the starter is root,
// otherwise the starter's own user; waits until somebody is logged on). With
// waitForExit the result's exit code is the child's (128 + signal number when
// a signal ended it, -1 when it could not be started); without, 0 (or -1).
// A root starter that waits for a child of seat0's user follows the seat:
// once another user or nobody is logged on there, it asks the child to quit,
// kills it (and its job) after 5 s, kills every other process of that user
// that still holds the tools' group it handed out, and reports sessionLeft;
// starting the program again for the next user is the caller's.
// useJob: the child dies with the starter (parent-death signal, own process
// group). newConsole: the child gets a session of its own (setsid). hidden
// and useLinkedToken have no counterpart here and are kept for the callers.
// Blocks for the whole launch. Thread-safe; one launch per calling thread.
ProcessInfo runProcess(const std::string &program, const std::vector<std::string> &arguments, int userId,
                       bool redirectOutput, bool newConsole, bool waitForExit, const std::string &logName,
                       bool hidden = false, bool useLinkedToken = false, bool useJob = true);

// The worker behind runProcess; fills info and returns its exit code.
int launchProcess(ProcessInfo &info, bool inUserSession, bool useLinkedToken, bool useJob);

// The started and failed flags of the most recent launch (false before any).
bool launchAttempted();
bool launchFailed();

// Asks the launch waiting on thread `waiter` to have its child quit (the
// close message of a waiting launcher). Returns false when that thread waits
// for no child. Thread-safe, does not block.
bool postCloseRequest(std::thread::id waiter);
// The same for every launch of this process that waits.
void closeAllWaitingLaunches();

// The process exists and has not ended (a zombie counts as ended).
bool isProcessRunning(int processId);

// Running as root.
bool isRunningAsAdmin();

// Switches a privilege of the calling thread on or off; privileges are
// capabilities here (platform/tokenprivilege_linux.h names them). token
// stands for the own process and is not used. True when the change was made.
bool setTokenPrivilege(int token, const std::string &privilegeName, bool enable);

// Main-window operations on the X display of DISPLAY. The main window of a
// process is the first managed top-level window (in the window manager's
// client list) with its _NET_WM_PID, without a transient-for owner, mapped.
// Without one, each prints "Failed to create handle to the main window of
// process <pid>" and returns false. The requests go to the window manager and
// take effect asynchronously.
bool makeMainWindowTopmost(int processId);
bool maximizeMainWindow(int processId);
bool minimizeMainWindow(int processId);
bool placeMainWindowOnForeground(int processId);
bool restoreMainWindow(int processId);
// fullScreen is not used. True whenever the window was found.
bool setMainWindowPosition(int processId, bool topmost, bool fullScreen, int x, int y, int width, int height);

// Test seam: the pause between two looks for a logged-on user (1000 ms).
void setUserSessionPollIntervalForTesting(int milliseconds);

} // namespace processutil

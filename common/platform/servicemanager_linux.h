#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The box's own service manager: these machines have no Windows service
// control manager and need not run systemd as process 1, so a service is a
// record file in a folder of records, and its process is started and watched
// here.
//
// A record "<name>.service" holds the name, display name, command line as an
// argument list, start type, the services it depends on and the user-session
// flag. The running process is kept in "<name>.pid" as its pid and start
// time; a pid counts only while a process with that pid and that start time
// runs, so a reused pid is never taken for the service.
//
// Root's programs run what the records say and signal the processes the run
// states name, so the folder and everything in it belong to its writer (root
// on a box) and nobody else may write them (0755, files 0644): a record or
// run state that another user owns or could change, or one in a folder
// others could change, is not read at all. All functions are synchronous,
// keep no state in memory and may be called from several threads and
// processes; a record is replaced atomically.
namespace servicemanager {

enum class StartType { Automatic, Manual, Disabled };

struct ServiceRecord
{
    std::string name;
    std::string displayName;
    std::vector<std::string> commandLine; // program first
    StartType startType = StartType::Manual;
    std::vector<std::string> dependsOn;
    bool userSession = false;
};

struct RunState
{
    pid_t pid = 0;
    uint64_t startTime = 0;     // procfs::processStartTime of pid
    bool stopRequested = false; // a stop was sent and has not finished
};

class ServiceStore
{
public:
    explicit ServiceStore(std::string folder);

    const std::string &folder() const { return m_folder; }

    // Names are file names: letters, digits, '_', '-', '.', not starting
    // with '.'.
    static bool isValidName(const std::string &name);

    // Creates the folder (0755) when missing. errno is set on failure.
    bool ensureFolder() const;
    // ensureFolder(), then closes a folder of the caller's own that an
    // earlier installation opened to the tools' group; false (EPERM) when it
    // is someone else's.
    bool closeFolder() const;
    // Removes every entry that is no plain file of root's or the caller's
    // own closed to others; returns their names.
    std::vector<std::string> discardUntrusted() const;
    // Why the record of name is not read (its file or folder can be changed
    // by someone else), or empty.
    std::string recordProblem(const std::string &name) const;

    // Writes a new record; fails (EEXIST) when one of that name exists.
    bool create(const ServiceRecord &record) const;
    // Replaces the record of record.name (or writes it).
    bool write(const ServiceRecord &record) const;
    // Fails with EPERM for a record that recordProblem() refuses.
    bool read(const std::string &name, ServiceRecord *record) const;
    bool exists(const std::string &name) const;
    // Removes the record, its run state and stop marker; a running process
    // is left alone.
    bool remove(const std::string &name) const;
    // The names of every record, sorted.
    std::vector<std::string> names() const;

    // The recorded state when its process still runs (and the state file is
    // trusted as a record is), otherwise a state with pid 0. A stale state file is left for the next start to replace:
    // a reader removing it could remove the state a start wrote meanwhile.
    RunState runState(const std::string &name) const;
    // The same state together with the user who wrote it: the owner of the
    // state file, which must be a regular file (not a link) that no one but
    // its owner can write; otherwise a state with pid 0.
    RunState runStateWithWriter(const std::string &name, uid_t *writer) const;
    // A state with stopRequested also leaves a stop marker naming that
    // process, which outlives the state file: whoever watches the service
    // can tell a requested stop from a crash after the process is gone. A
    // state without it is a new process: an earlier process's marker goes
    // (after the state is written, so a watcher that finds no marker finds
    // the new state), and so a marker always names the last process.
    bool writeRunState(const std::string &name, const RunState &state) const;
    void clearRunState(const std::string &name) const;
    // Whether a stop was requested for exactly this process of the service.
    bool stopWasRequested(const std::string &name, pid_t pid, uint64_t startTime) const;
    // Whether the last process of the service ended (or ends) on request;
    // false for a service whose last process crashed or that never ran.
    bool lastEndWasRequested(const std::string &name) const;
    // Forgets the stop request of the last process: its end counts as one
    // that was not asked for.
    void clearStopMarker(const std::string &name) const;

    // Serialises start decisions between threads and processes: held from
    // the "is it running?" look until the new run state is written. Blocks
    // while another holder has it. Not re-entrant.
    class StartLock
    {
    public:
        explicit StartLock(const ServiceStore &store);
        ~StartLock();
        StartLock(const StartLock &) = delete;
        StartLock &operator=(const StartLock &) = delete;

    private:
        int m_fd = -1;
    };

    // The running services that depend on name directly or through others,
    // ordered so that each comes before every service it depends on.
    std::vector<std::string> runningDependants(const std::string &name) const;

private:
    std::string recordPath(const std::string &name) const;
    std::string statePath(const std::string &name) const;
    std::string stopMarkerPath(const std::string &name) const;
    bool writeFileAtomically(const std::string &path, const std::string &content, bool exclusive,
                             mode_t mode = 0644) const;
    std::string fileProblem(const std::string &path) const;
    bool openTrusted(const std::string &path, std::string *content) const;

    std::string m_folder;
};

const char *startTypeText(StartType type);
bool startTypeFromText(const std::string &text, StartType *type);

// Starts argv detached: its own session, no controlling terminal, standard
// streams on /dev/null, not a child of the caller (so it survives it and is
// reaped by init). Returns the pid, or 0 with errno set when the program
// could not be executed.
pid_t spawnDetached(const std::vector<std::string> &argv);

} // namespace servicemanager

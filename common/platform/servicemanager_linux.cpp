/*
 * Keeps service records and run states as small text files in one folder, and starts service
 * processes detached from the caller. A service has a record, and may have a run state and a stop
 * marker beside it, all named after it. Writes go through writeFileAtomically(), so readers meet
 * whole files, and records and run states are checked for type, owner and mode before their
 * content counts. A run state holds a pid with its start time and is believed only while that very
 * process lives. StartLock serialises programs through a lock file in the same folder for as long
 * as the object exists.
 */
#include "platform/servicemanager_linux.h"

#include "platform/procfs_linux.h"
#include "platform/trustedfile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace servicemanager {

namespace {

constexpr const char *recordSuffix = ".service";
constexpr const char *stateSuffix = ".pid";
constexpr const char *stopMarkerSuffix = ".stop";

// Values are one line each: backslash and line ends are escaped.
std::string escape(const std::string &value)
{
    // Working character by character keeps this reversible: a line end becomes backslash and n,
    // while a backslash followed by n in the value becomes two backslashes and n.
    std::string out;
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // The character after a backslash is consumed with it, so an escaped backslash cannot
        // start another escape. A lone backslash at the end is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // Strictly longer, so a file called just ".service" does not match and names() gets no empty
    // name.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool writeAll(int fd, const std::string &content)
{
    size_t done = 0;
    while (done < content.size()) {
        // write() may take only part of the data; the next round goes on from there.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// What the children of spawnDetached() tell the caller.
struct SpawnReport
{
    enum Kind : int { Pid = 1, Error = 2 };
    // Tells how to read value: a process id for Pid, an errno for Error.
    int kind;
    int value;
};

} // namespace

const char *startTypeText(StartType type)
{
    switch (type) {
    case StartType::Automatic:
        return "automatic";
    case StartType::Disabled:
        return "disabled";
    // Manual leaves the switch for the shared return, which also answers for a value outside the
    // enum.
    case StartType::Manual:
        break;
    }
    return "manual";
}

// *type is untouched for an unknown text; ServiceStore::read() relies on this to keep the record's
// default.
bool startTypeFromText(const std::string &text, StartType *type)
{
    if (text == "automatic")
        *type = StartType::Automatic;
    else if (text == "manual")
        *type = StartType::Manual;
    else if (text == "disabled")
        *type = StartType::Disabled;
    else
        return false;
    return true;
}

ServiceStore::ServiceStore(std::string folder)
    : m_folder(std::move(folder))
{
}

bool ServiceStore::isValidName(const std::string &name)
{
    // Refusing a leading dot rules out "." and ".." and keeps names apart from the lock file
    // ".start.lock". With 200 characters, ".service" and the temporary ending the file name has
    // 215, below the usual limit of 255.
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    // No slash gets through, so the paths built from a valid name stay directly inside m_folder.
    // The ranges are spelled out to be independent of the locale.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.';
    });
}

std::string ServiceStore::recordPath(const std::string &name) const
{
    return m_folder + "/" + name + recordSuffix;
}

std::string ServiceStore::statePath(const std::string &name) const
{
    return m_folder + "/" + name + stateSuffix;
}

std::string ServiceStore::stopMarkerPath(const std::string &name) const
{
    return m_folder + "/" + name + stopMarkerSuffix;
}

bool ServiceStore::ensureFolder() const
{
    struct stat info;
    if (::stat(m_folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // Parents as ordinary folders, the record folder like them: root's
    // programs run what the records say.
    std::string partial;
    std::stringstream parts(m_folder);
    std::string part;
    // "/var/lib/x" splits into an empty part and three names, so partial grows from "/" to "/var",
    // "/var/lib" and "/var/lib/x". Empty parts from doubled slashes are skipped.
    while (std::getline(parts, part, '/')) {
        if (part.empty()) {
            if (partial.empty())
                partial = "/";
            continue;
        }
        if (!partial.empty() && partial.back() != '/')
            partial += '/';
        partial += part;
        // Only a folder made here gets its mode set; one that already exists keeps its own.
        if (::mkdir(partial.c_str(), 0755) == 0)
            (void)::chmod(partial.c_str(), 0755); // whatever the umask took away
        else if (errno != EEXIST)
            return false;
    }
    return true;
}

bool ServiceStore::closeFolder() const
{
    if (!ensureFolder())
        return false;
    struct stat info;
    // lstat() sees a symbolic link as a link, so a link to a folder is refused here although
    // ensureFolder() accepts it.
    if (::lstat(m_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    // An earlier installation left it to the tools' group (2770).
    if ((info.st_mode & 07777) != 0755 && ::chmod(m_folder.c_str(), 0755) != 0)
        return false;
    if (::geteuid() == 0 && info.st_gid != 0)
        (void)::chown(m_folder.c_str(), 0, 0);
    return true;
}

// Symbolic links are removed themselves, not their targets, and a subfolder goes only when it is
// empty. The result names just the entries that were really removed.
std::vector<std::string> ServiceStore::discardUntrusted() const
{
    std::vector<std::string> discarded;
    DIR *dir = ::opendir(m_folder.c_str());
    if (!dir)
        return discarded;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file == "." || file == "..")
            continue;
        const std::string path = m_folder + "/" + file;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode) && trustedfile::entryProblem(path, info).empty())
            continue;
        // What someone else wrote or could change is no record of ours,
        // whatever it says: in place, a group-writable file may have been
        // rewritten.
        if ((S_ISDIR(info.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0)
            discarded.push_back(file);
    }
    ::closedir(dir);
    std::sort(discarded.begin(), discarded.end());
    return discarded;
}

std::string ServiceStore::fileProblem(const std::string &path) const
{
    // The folder comes first: whoever can write to it can replace the file, however well the
    // file's own owner and mode look.
    const std::string folderProblem = trustedfile::problem(m_folder);
    if (!folderProblem.empty())
        return folderProblem;
    struct stat info;
    // A file that cannot be looked at, such as a missing one, counts as no problem, so an empty
    // answer does not prove that it exists.
    if (::lstat(path.c_str(), &info) != 0)
        return std::string();
    if (!S_ISREG(info.st_mode))
        return "'" + path + "' is no plain file";
    return trustedfile::entryProblem(path, info);
}

std::string ServiceStore::recordProblem(const std::string &name) const
{
    if (!isValidName(name))
        return "'" + name + "' is no service name";
    return fileProblem(recordPath(name));
}

bool ServiceStore::openTrusted(const std::string &path, std::string *content) const
{
    if (!trustedfile::problem(m_folder).empty())
        return false;
    // Looked at through the descriptor it is read from, so what is checked
    // is what is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // O_NOFOLLOW makes a symbolic link fail here. O_NONBLOCK keeps the open of a FIFO from waiting
    // for a writer; the S_ISREG test then refuses it.
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && trustedfile::entryProblem(path, info).empty();
    char block[4096];
    while (ok) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the regular end of the file, a negative value a read error. After a failure
        // content may already hold a part, so callers must not use it.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        content->append(block, static_cast<size_t>(got));
        // Bounds the memory used: 1048575 bytes are still accepted, 1048576 are not.
        ok = content->size() < 1024 * 1024;
    }
    ::close(fd);
    return ok;
}

bool ServiceStore::writeFileAtomically(const std::string &path, const std::string &content, bool exclusive,
                                       mode_t mode) const
{
    if (!ensureFolder())
        return false;
    // Only an early answer that saves the work; link() below makes the real decision.
    if (exclusive && ::access(path.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    // The temporary file lies in the same folder because link() and rename() cannot cross file
    // systems. Its random ending also keeps a leftover out of names(), which looks for ".service"
    // at the end.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp() creates the file with mode 0600; fchmod() sets the wanted mode regardless of the
    // umask.
    bool ok = ::fchmod(fd, mode) == 0;
    // The content is flushed before the final name points to it, so a crash should not leave that
    // name on an empty or partial file.
    ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
    // Saved because close() and unlink() may change errno before the caller reads it.
    const int savedErrno = errno;
    ::close(fd);
    if (ok && exclusive) {
        // link(2) fails when the name exists, so two creators cannot both win.
        ok = ::link(temporary.c_str(), path.c_str()) == 0;
        const int linkErrno = errno;
        ::unlink(temporary.c_str());
        errno = linkErrno;
        return ok;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = savedErrno;
        return false;
    }
    // Replaces an existing file in one step: a reader opens either the old content or the new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.c_str());
        errno = renameErrno;
        return false;
    }
    return true;
}

namespace {

std::string recordText(const ServiceRecord &record)
{
    std::string text;
    text += "name=" + escape(record.name) + "\n";
    text += "displayName=" + escape(record.displayName) + "\n";
    text += std::string("startType=") + startTypeText(record.startType) + "\n";
    text += std::string("userSession=") + (record.userSession ? "1" : "0") + "\n";
    // Lists are written as repeated keys in their order, and read() appends them in the same
    // order. The command line "/bin/x", "-a" becomes two "arg=" lines.
    for (const auto &dependency : record.dependsOn)
        text += "dependsOn=" + escape(dependency) + "\n";
    for (const auto &argument : record.commandLine)
        text += "arg=" + escape(argument) + "\n";
    return text;
}

} // namespace

bool ServiceStore::create(const ServiceRecord &record) const
{
    if (!isValidName(record.name)) {
        errno = EINVAL;
        return false;
    }
    return writeFileAtomically(recordPath(record.name), recordText(record), true);
}

bool ServiceStore::write(const ServiceRecord &record) const
{
    if (!isValidName(record.name)) {
        errno = EINVAL;
        return false;
    }
    return writeFileAtomically(recordPath(record.name), recordText(record), false);
}

bool ServiceStore::read(const std::string &name, ServiceRecord *record) const
{
    if (!isValidName(name)) {
        errno = EINVAL;
        return false;
    }
    std::string text;
    if (!openTrusted(recordPath(name), &text)) {
        // Separates a record that is there but was refused or unreadable (EPERM) from one that is
        // not found (ENOENT).
        errno = ::access(recordPath(name).c_str(), F_OK) == 0 ? EPERM : ENOENT;
        return false;
    }
    std::istringstream in(text);
    ServiceRecord result;
    // The name comes from the argument, hence from the file name; the "name=" line in the file is
    // not evaluated.
    result.name = name;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' separates, so "arg=--mode=fast" yields the value "--mode=fast".
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = unescape(line.substr(equals + 1));
        // Unknown keys are passed over. Everything is collected in result first, so *record
        // changes only on success.
        if (key == "displayName")
            result.displayName = value;
        else if (key == "startType")
            startTypeFromText(value, &result.startType);
        else if (key == "userSession")
            result.userSession = value == "1";
        else if (key == "dependsOn")
            result.dependsOn.push_back(value);
        else if (key == "arg")
            result.commandLine.push_back(value);
    }
    *record = std::move(result);
    return true;
}

bool ServiceStore::exists(const std::string &name) const
{
    return isValidName(name) && ::access(recordPath(name).c_str(), F_OK) == 0;
}

bool ServiceStore::remove(const std::string &name) const
{
    if (!isValidName(name)) {
        errno = EINVAL;
        return false;
    }
    // The record goes first. If that fails, the run state and the stop marker stay; once it is
    // gone, failures to remove those two are ignored.
    if (::unlink(recordPath(name).c_str()) != 0)
        return false;
    ::unlink(statePath(name).c_str());
    ::unlink(stopMarkerPath(name).c_str());
    return true;
}

std::vector<std::string> ServiceStore::names() const
{
    std::vector<std::string> result;
    DIR *dir = ::opendir(m_folder.c_str());
    if (!dir)
        return result;
    const std::string suffix = recordSuffix;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (!endsWith(file, suffix))
            continue;
        // Only file names are judged here, so a listed record can still be refused by read().
        const std::string name = file.substr(0, file.size() - suffix.size());
        if (isValidName(name))
            result.push_back(name);
    }
    ::closedir(dir);
    std::sort(result.begin(), result.end());
    return result;
}

namespace {

// "<pid> <start time> [<stop requested>]" of a live process; pid 0 otherwise.
RunState parseRunState(std::istream &in)
{
    RunState state;
    long long pid = 0;
    unsigned long long startTime = 0;
    int stopRequested = 0;
    // Both numbers are required. The third may be missing and then counts as no stop requested.
    if (!(in >> pid >> startTime))
        return state;
    in >> stopRequested;
    // For "4242 98765 1" process 4242 must be running now with start time 98765; a reused pid has
    // another one. A recorded 0 is refused separately because processStartTime() returns 0 for a
    // dead process, which would match.
    if (pid <= 0 || startTime == 0 || procfs::processStartTime(static_cast<pid_t>(pid)) != startTime)
        return state;
    state.pid = static_cast<pid_t>(pid);
    state.startTime = startTime;
    state.stopRequested = stopRequested != 0;
    return state;
}

} // namespace

RunState ServiceStore::runState(const std::string &name) const
{
    std::string text;
    // An invalid name, a refused or missing file and an ended process all look the same to the
    // caller: pid 0.
    if (!isValidName(name) || !openTrusted(statePath(name), &text))
        return RunState();
    std::istringstream in(text);
    return parseRunState(in);
}

// Unlike runState() this checks neither the folder nor the owner, but hands the owner's uid to the
// caller to judge. *writer is set only when a live process is returned.
RunState ServiceStore::runStateWithWriter(const std::string &name, uid_t *writer) const
{
    if (!isValidName(name))
        return RunState();
    // The file is looked at through the descriptor it is read from, so what
    // is checked is what is read.
    const int fd = ::open(statePath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return RunState();
    struct stat info;
    char text[128];
    ssize_t length = -1;
    // If group or others could write to the file, its owner would not tell who wrote the content.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        do {
            // One read is enough: two numbers and a flag fit well within 127 bytes.
            length = ::read(fd, text, sizeof text - 1);
        } while (length < 0 && errno == EINTR);
    }
    ::close(fd);
    if (length <= 0)
        return RunState();
    std::istringstream in(std::string(text, static_cast<size_t>(length)));
    const RunState state = parseRunState(in);
    if (state.pid != 0)
        *writer = info.st_uid;
    return state;
}

bool ServiceStore::writeRunState(const std::string &name, const RunState &state) const
{
    if (!isValidName(name)) {
        errno = EINVAL;
        return false;
    }
    // The marker is written before the state, so whoever reads a state with the stop flag set can
    // already find the marker. If writing the marker fails, the state is not changed.
    const std::string process = std::to_string(state.pid) + " " + std::to_string(state.startTime);
    // Only the writer can change them: what the watchdog trusts of a run
    // state is who wrote it.
    if (state.stopRequested && !writeFileAtomically(stopMarkerPath(name), process + "\n", false))
        return false;
    if (!writeFileAtomically(statePath(name), process + (state.stopRequested ? " 1\n" : " 0\n"), false))
        return false;
    // A marker left by an earlier run is removed, but one that names this very process stays. With
    // the marker "4242 98765", a state for pid 4300 clears it, while a late write for 4242 with
    // the same start time does not lose the stop request.
    if (!state.stopRequested && !stopWasRequested(name, state.pid, state.startTime))
        ::unlink(stopMarkerPath(name).c_str());
    return true;
}

bool ServiceStore::lastEndWasRequested(const std::string &name) const
{
    // Asks only whether a marker exists, not which process it names; stopWasRequested() compares
    // the process.
    return isValidName(name) && ::access(stopMarkerPath(name).c_str(), F_OK) == 0;
}

void ServiceStore::clearStopMarker(const std::string &name) const
{
    if (isValidName(name))
        ::unlink(stopMarkerPath(name).c_str());
}

bool ServiceStore::stopWasRequested(const std::string &name, pid_t pid, uint64_t startTime) const
{
    if (!isValidName(name))
        return false;
    std::ifstream in(stopMarkerPath(name));
    long long markedPid = 0;
    unsigned long long markedStart = 0;
    // A missing or incomplete marker fails the extraction and so gives false. The start time is
    // compared too, because a pid can be reused.
    return (in >> markedPid >> markedStart) && markedPid == pid && markedStart == startTime;
}

void ServiceStore::clearRunState(const std::string &name) const
{
    // The stop marker stays, so lastEndWasRequested() can still answer after the run state is
    // gone.
    if (isValidName(name))
        ::unlink(statePath(name).c_str());
}

ServiceStore::StartLock::StartLock(const ServiceStore &store)
{
    if (!store.ensureFolder())
        return;
    // Read-only is enough for flock(2), so any program of the box can take
    // the lock whatever the umask left of the file's mode.
    m_fd = ::open((store.folder() + "/.start.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return;
    // A restrictive umask takes the others' read right from a new lock file,
    // and without it they cannot open it: each would start unlocked.
    struct stat info;
    if (::fstat(m_fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0644) != 0644)
        (void)::fchmod(m_fd, (info.st_mode & 0777) | 0644);
    // Waits until the present holder lets go; only an interruption by a signal is retried.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ServiceStore::StartLock::~StartLock()
{
    // Closing releases the lock. It belongs to the open file, which a forked child shares, so
    // without O_CLOEXEC a service started under the lock would hold it for its whole life. The
    // lock file itself stays: after an unlink two programs could lock different files of the same
    // name.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::string> ServiceStore::runningDependants(const std::string &name) const
{
    // Reverse edges: who depends on whom.
    std::vector<std::pair<std::string, std::vector<std::string>>> records;
    // The records are read once up front, so the walk sees one picture of the dependencies;
    // unreadable records are left out.
    for (const auto &other : names()) {
        ServiceRecord record;
        if (read(other, &record))
            records.emplace_back(other, record.dependsOn);
    }
    std::vector<std::string> order;
    // Starting with the service itself keeps it out of its own result when the dependencies form a
    // circle.
    std::set<std::string> visited{name};
    // Depth first: a service's own dependants are placed before it.
    std::function<void(const std::string &)> visit = [&](const std::string &target) {
        // If web depends on db and report on web, asking for db visits web, then report, and
        // returns report, web: an order in which each can be stopped before what it needs.
        for (const auto &[other, dependsOn] : records) {
            if (visited.count(other)
                || std::find(dependsOn.begin(), dependsOn.end(), target) == dependsOn.end())
                continue;
            // Marked before descending, so that a circle such as a on b and b on a comes to an
            // end.
            visited.insert(other);
            visit(other);
            // A dependant that does not run is left out, but its own running dependants were
            // already added by the call above.
            if (runState(other).pid != 0)
                order.push_back(other);
        }
    };
    visit(name);
    return order;
}

pid_t spawnDetached(const std::vector<std::string> &argv)
{
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return 0;
    }
    // Prepared before the fork, so the child need not allocate memory, which is risky after fork()
    // in a program with threads. The pointers refer to argv's strings, which outlive their use.
    std::vector<char *> args;
    for (const auto &argument : argv)
        args.push_back(const_cast<char *>(argument.c_str()));
    args.push_back(nullptr);

    // The intermediate child reports the grandchild's pid and the grandchild
    // a failed exec, both on one pipe and in either order (a quick failure
    // may come first), so each record says what it holds. On success the
    // close-on-exec end closes without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 0;
    // Two forks detach the service: the middle process exits at once, so the service gets a new
    // parent and the caller never has to reap it. As a child of the session leader and not the
    // leader itself, it also does not pick up a controlling terminal by opening one.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int forkErrno = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = forkErrno;
        return 0;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t service = ::fork();
        if (service < 0) {
            const SpawnReport failed{SpawnReport::Error, errno};
            (void)!::write(report[1], &failed, sizeof failed);
            ::_exit(1);
        }
        if (service > 0) {
            const SpawnReport started{SpawnReport::Pid, service};
            (void)!::write(report[1], &started, sizeof started);
            ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // If the starter ran with a standard stream closed, open() may have returned 0, 1 or
            // 2; closing that would undo the redirection.
            if (null > 2)
                ::close(null);
        }
        // Nothing of the starter's is inherited but the standard streams.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // A signal mask and ignored signals survive exec, so the service would otherwise start
        // with whatever the starter had blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
            ::signal(signal, SIG_DFL);
        ::execvp(args[0], args.data());
        // Reached only when exec failed. report[1] is still open, because close_range() above only
        // marked the descriptors to be closed on exec.
        const SpawnReport failed{SpawnReport::Error, errno};
        (void)!::write(report[1], &failed, sizeof failed);
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent's own write end had to be closed first, or the reads below would never see the
    // end of the pipe. Waiting before reading cannot block the middle process, since its small
    // record fits into the pipe.
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t service = 0;
    int error = 0;
    // Records are far below PIPE_BUF, so each arrives whole.
    for (int records = 0; records < 2; ++records) {
        SpawnReport record{};
        ssize_t got = 0;
        do {
            got = ::read(report[0], &record, sizeof record);
        } while (got < 0 && errno == EINTR);
        // After a successful exec the first read brings the pid and the second returns 0, which
        // ends the loop. After a failed one both records arrive.
        if (got != static_cast<ssize_t>(sizeof record))
            break;
        if (record.kind == SpawnReport::Pid)
            service = record.value;
        else
            error = record.value;
    }
    ::close(report[0]);
    // An error outweighs a pid already received: that process could not run the program and exits.
    if (error != 0) {
        errno = error;
        return 0;
    }
    // Neither record came, so the middle process ended without reporting; errno still gets a value
    // to go with the 0.
    if (service == 0)
        errno = ECHILD;
    return service;
}

} // namespace servicemanager

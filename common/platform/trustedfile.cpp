/*
 * Walks a path name by name from "/" and refuses it at the first entry that somebody other than
 * root or the effective user could change. resolve() does the walk, with entryProblem() judging
 * folders and files and ownerProblem() alone judging links; problem() keeps only its reason.
 * resolveProgram() is separate: it searches PATH and examines no owners or write bits, so its
 * result still has to go through resolve().
 */
#include "platform/trustedfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace trustedfile {

namespace {

std::string parentOf(const std::string &path)
{
    // "/usr/bin" gives "/usr", and "/usr" gives "/"; the parent of "/" is "/" itself, so ".."
    // cannot climb above the root.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string ownerProblem(const std::string &path, const struct stat &info)
{
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return "'" + path + "' belongs to user " + std::to_string(info.st_uid);
    return std::string();
}

// Kernels give up after 40 links on one lookup.
constexpr int maxLinks = 40;

std::vector<std::string> componentsOf(const std::string &path)
{
    std::vector<std::string> out;
    std::stringstream parts(path);
    std::string part;
    // Doubled slashes and "." vanish here, but ".." is kept, because its meaning depends on the
    // links met before it: "/a//./b/.." gives a, b, "..".
    while (std::getline(parts, part, '/'))
        if (!part.empty() && part != ".")
            out.push_back(part);
    return out;
}

} // namespace

std::string entryProblem(const std::string &path, const struct stat &info)
{
    const std::string owner = ownerProblem(path, info);
    if (!owner.empty())
        return owner;
    // A folder of mode 1777 passes, one of 0775 is refused for its group, and a file of 0666 for
    // others. The sticky bit excuses folders only.
    const bool closedFolder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !closedFolder)
        return "'" + path + "' can be written by " + ((info.st_mode & S_IWOTH) ? "others" : "its group");
    return std::string();
}

std::string resolve(const std::string &path, std::string *why)
{
    const auto refuse = [why](const std::string &reason) {
        if (why)
            *why = reason;
        return std::string();
    };
    std::string start = path;
    if (start.empty())
        return refuse("an empty path names no file");
    if (start.front() != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr)
            return refuse("'" + path + "' cannot be examined: " + std::strerror(errno));
        start = std::string(here) + "/" + start;
    }
    // The names still to look up, next first; a link's target goes in front.
    std::vector<std::string> pending = componentsOf(start);
    // Reversed so that the next name is at the back, where taking it off is cheap.
    std::reverse(pending.begin(), pending.end());
    std::string current = "/";
    struct stat info
    {
    };
    if (::lstat("/", &info) != 0)
        return refuse(std::string("'/' cannot be examined: ") + std::strerror(errno));
    // The root folder is never a component of the list, so it is examined before the loop.
    std::string found = entryProblem("/", info);
    if (!found.empty())
        return refuse(found);
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        // info describes current at the top of each round, which is why every branch below
        // refreshes it. Without this check "/etc/passwd/.." would pass as "/etc".
        if (!S_ISDIR(info.st_mode))
            return refuse("'" + current + "' is no folder");
        if (part == "..") {
            // current holds no link, so its parent in the text is its
            // parent on disk, and was examined on the way down.
            current = parentOf(current);
            if (::lstat(current.c_str(), &info) != 0)
                return refuse("'" + current + "' cannot be examined: " + std::strerror(errno));
            continue;
        }
        const std::string next = current == "/" ? "/" + part : current + "/" + part;
        if (::lstat(next.c_str(), &info) != 0)
            return refuse("'" + next + "' cannot be examined: " + std::strerror(errno));
        if (!S_ISLNK(info.st_mode)) {
            found = entryProblem(next, info);
            if (!found.empty())
                return refuse(found);
            current = next;
            continue;
        }
        // A link's owner can point it elsewhere whatever the folder it lies
        // in (a sticky one too), so it must be root's or the caller's.
        found = ownerProblem(next, info);
        if (!found.empty())
            return refuse(found);
        // Counted over the whole walk, not for one name, so links that point at each other end
        // here instead of looping forever.
        if (++links > maxLinks)
            return refuse("'" + path + "' cannot be resolved: " + std::strerror(ELOOP));
        // The extra byte reveals a target that grew after lstat: if readlink fills the whole
        // buffer, the text may be cut off and is refused. Links that report size 0 get PATH_MAX +
        // 1 bytes.
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(next.c_str(), &target[0], target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return refuse("'" + next + "' cannot be read as a link");
        target.resize(static_cast<size_t>(length));
        // A relative target continues from the folder that holds the link, which current still
        // names.
        if (!target.empty() && target.front() == '/')
            current = "/";
        std::vector<std::string> inner = componentsOf(target);
        // With "c" left and a target "a/b", pending becomes c, b, a, so the walk takes a, b and
        // then c.
        pending.insert(pending.end(), inner.rbegin(), inner.rend());
        // Where the walk stands again: the folder the link lies in, or "/".
        if (::lstat(current.c_str(), &info) != 0)
            return refuse("'" + current + "' cannot be examined: " + std::strerror(errno));
    }
    // problem() relies on an empty reason meaning success.
    if (why)
        why->clear();
    return current;
}

std::string problem(const std::string &path)
{
    std::string why;
    resolve(path, &why);
    return why;
}

std::string resolveProgram(const std::string &name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return name;
    const char *variable = std::getenv("PATH");
    std::stringstream folders(variable ? variable : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current folder.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info
        {
        };
        // stat follows links, so a link to a program counts; the regular-file test keeps out
        // folders, whose execute bit only means they can be entered.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

} // namespace trustedfile

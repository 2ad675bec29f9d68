#include "platform/trustedfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace trustedfile {

namespace {

std::string parentOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Every folder from path up to "/", path first.
std::string chainProblem(const std::string &path, bool followFirst)
{
    for (std::string current = path;; current = parentOf(current)) {
        struct stat info
        {
        };
        const bool first = current == path;
        const int result = first && !followFirst ? ::lstat(current.c_str(), &info) : ::stat(current.c_str(), &info);
        if (result != 0)
            return "'" + current + "' cannot be examined: " + std::strerror(errno);
        const std::string found = entryProblem(current, info);
        if (!found.empty())
            return found;
        if (current == "/")
            return std::string();
    }
}

std::string ownerProblem(const std::string &path, const struct stat &info)
{
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return "'" + path + "' belongs to user " + std::to_string(info.st_uid);
    return std::string();
}

// Every component of path as given, path first, up to "/", links not
// followed. A link's owner can point it elsewhere whatever the folder it
// lies in (a sticky one too), so it must be root's or the caller's; its
// target is examined with the resolved path.
std::string givenChainProblem(const std::string &path)
{
    for (std::string current = path;; current = parentOf(current)) {
        struct stat info
        {
        };
        if (::lstat(current.c_str(), &info) != 0)
            return "'" + current + "' cannot be examined: " + std::strerror(errno);
        const std::string found = S_ISLNK(info.st_mode) ? ownerProblem(current, info) : entryProblem(current, info);
        if (!found.empty())
            return found;
        if (current == "/")
            return std::string();
    }
}

std::string cleaned(const std::string &path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr)
            return std::string();
        absolute = std::string(here) + "/" + absolute;
    }
    std::string out;
    std::stringstream parts(absolute);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            out = parentOf(out.empty() ? "/" : out);
            if (out == "/")
                out.clear();
            continue;
        }
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

} // namespace

std::string entryProblem(const std::string &path, const struct stat &info)
{
    const std::string owner = ownerProblem(path, info);
    if (!owner.empty())
        return owner;
    const bool closedFolder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !closedFolder)
        return "'" + path + "' can be written by " + ((info.st_mode & S_IWOTH) ? "others" : "its group");
    return std::string();
}

std::string problem(const std::string &path)
{
    const std::string given = cleaned(path);
    if (given.empty())
        return "'" + path + "' cannot be examined";
    // As given: a link on the way can be changed by its owner and by whoever
    // may write the folder it lies in.
    std::string found = givenChainProblem(given);
    if (!found.empty())
        return found;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr), &std::free);
    if (!real)
        return "'" + path + "' cannot be resolved: " + std::strerror(errno);
    return chainProblem(real.get(), true);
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
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info
        {
        };
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

} // namespace trustedfile

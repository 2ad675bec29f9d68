/*
 * Wraps POSIX calls for folders and links, reporting failure through return values. The longest
 * path is the switch of a version link: the target is checked, a link is made under a temporary
 * name, renamed into place and then resolved again. Tests that follow links (stat, realpath) and
 * tests of the entry itself (lstat) give different answers for a link, so one must not be swapped
 * for the other.
 */
#include "base/fileutil.h"

#include "platform/installlayout.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fileutil {

bool isDirectory(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectories(const std::string &path)
{
    if (path.empty() || isDirectory(path))
        return false;
    bool created = false;
    std::string::size_type pos = 0;
    // Grows the path by one component per pass: "/a/b" gives "/a", then "/a/b" when no separator
    // is left. Searching from pos + 1 skips a leading separator. The continue below jumps to the
    // loop condition, so the last pass still ends the loop.
    do {
        pos = path.find(installlayout::separator, pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty() || isDirectory(part))
            continue;
        // The umask cuts mkdir's mode, hence the chmod. EEXIST is tolerated because another
        // process may have made the folder since the test; if a file is in the way, a later mkdir
        // or the final test fails.
        if (::mkdir(part.c_str(), 0755) == 0)
            created = ::chmod(part.c_str(), 0755) == 0;
        else if (errno != EEXIST)
            return false;
    } while (pos != std::string::npos);
    return created && isDirectory(path);
}

std::string getFinalPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buffer))
        return {};
    return buffer;
}

std::string getLinkTargetName(const std::string &path)
{
    const std::string finalPath = getFinalPath(path);
    const auto slash = finalPath.find_last_of(installlayout::separator);
    return slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
}

bool isReparsePoint(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    return S_ISLNK(st.st_mode);
}

int resolveLinkTarget(const std::string &linkPath, const std::string & /*baseFolder*/,
                      std::string &targetName)
{
    // A missing entry passes this test as if it were a link, and then ends as LinkUnresolvable
    // because it has no final path.
    if (!isReparsePoint(linkPath))
        return NotALink;
    const std::string finalPath = getFinalPath(linkPath);
    if (finalPath.empty())
        return LinkUnresolvable;
    if (!isDirectory(finalPath))
        return LinkTargetNotFolder;
    targetName = getLinkTargetName(linkPath);
    return LinkIsFolder;
}

int setDirectoryLink(const std::string &linkPath, std::string &targetName,
                     const std::string &baseFolder)
{
    // The link's text is read from the link's own folder, not from the
    // working folder a relative base is meant from: it is stored absolute.
    std::string target = baseFolder + installlayout::separator + targetName;
    if (target.front() != installlayout::separator) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return LinkUnresolvable;
        target = std::string(cwd) + installlayout::separator + target;
    }
    // symlink() would accept a missing target, so it is checked while nothing has been changed
    // yet.
    if (!isDirectory(target))
        return LinkTargetNotFolder;

    // An empty plain folder in the link's place holds no version; it would
    // make the rename below fail, so it goes. A non-empty one stays and the
    // switch fails, as a folder with content must not be replaced by a link.
    struct stat st;
    if (::lstat(linkPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ::rmdir(linkPath.c_str());

    // Process id and counter together keep the temporary names of concurrent calls apart, across
    // threads and processes.
    static std::atomic<unsigned> counter{0};
    const std::string temporary = linkPath + ".new-" + std::to_string(::getpid()) + "-"
                                  + std::to_string(counter++);
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return LinkUnresolvable;
    // Only a link that leads to a folder may replace the one in place.
    if (!isDirectory(temporary)) {
        ::unlink(temporary.c_str());
        return LinkTargetNotFolder;
    }
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return LinkUnresolvable;
    }
    // Reads the link back, so targetName becomes the name of the folder finally reached, which can
    // differ from the one passed in when that was itself a link.
    return resolveLinkTarget(linkPath, baseFolder, targetName);
}

std::vector<std::string> listDirectories(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st;
        const std::string full = path + installlayout::separator + name;
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    // Byte order, not numeric: "10" comes before "9".
    std::sort(names.begin(), names.end());
    return names;
}

bool isExecutableName(const std::string &fileName)
{
    struct stat st;
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    // Reached also when the file does not exist, so the name alone can qualify: "RUN.SH" does, a
    // bare ".sh" does not.
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".sh") == 0;
}

bool isSymlinkMode(unsigned int mode)
{
    // The file type is a field of several bits, so the whole field is compared: a plain file,
    // 0100644, shares a bit with S_IFLNK and would pass a simple bit test.
    return (mode & S_IFMT) == S_IFLNK;
}

} // namespace fileutil

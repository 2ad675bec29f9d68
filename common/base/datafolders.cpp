#include "base/datafolders.h"

#include "base/fileutil.h"
#include "base/paths.h"
#include "platform/folderpermissions.h"
#include "platform/installlayout.h"
#include "platform/nofollowfolder.h"

#include <unistd.h>

#include <vector>

namespace datafolders {

namespace {

std::string withoutTrailingSeparators(std::string path)
{
    while (!path.empty() && path.back() == installlayout::separator)
        path.pop_back();
    return path;
}

} // namespace

int open(const std::string &folder, const nofollowfolder::Made &made)
{
    const std::string data = withoutTrailingSeparators(paths::getDataDir());
    const std::string target = withoutTrailingSeparators(folder);
    const bool below = nofollowfolder::isAtOrBelow(data, target);
    // Up to the data root by name: nobody but root changes those folders.
    const std::string byName = below ? data : target;
    std::vector<std::string> missing;
    std::string part = byName;
    while (!part.empty() && !fileutil::isDirectory(part)) {
        missing.push_back(part);
        const std::string::size_type cut = part.rfind(installlayout::separator);
        part = cut == std::string::npos ? std::string() : part.substr(0, cut);
    }
    if (!fileutil::createDirectories(byName) && !fileutil::isDirectory(byName))
        return -1;
    // Outermost first, so that the group's setgid bit is there for the next.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (*it == data || it->compare(0, data.size() + 1, data + installlayout::separator) == 0)
            SystemSpecific::makeWritableForAll(*it);
    }
    // Below it, where the group writes, never through a link.
    return nofollowfolder::open(below ? data : target, target, made);
}

bool create(const std::string &folder)
{
    const int fd = open(folder, nofollowfolder::sharedModes());
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace datafolders

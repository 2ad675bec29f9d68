#include "base/datafolders.h"

#include "base/fileutil.h"
#include "base/paths.h"
#include "platform/folderpermissions.h"
#include "platform/installlayout.h"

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

bool create(const std::string &folder)
{
    const std::string data = withoutTrailingSeparators(paths::getDataDir());
    std::vector<std::string> missing;
    std::string part = withoutTrailingSeparators(folder);
    while (!part.empty() && !fileutil::isDirectory(part)) {
        missing.push_back(part);
        const std::string::size_type cut = part.rfind(installlayout::separator);
        part = cut == std::string::npos ? std::string() : part.substr(0, cut);
    }
    if (!fileutil::createDirectories(folder) && !fileutil::isDirectory(folder))
        return false;
    // Outermost first, so that the group's setgid bit is there for the next.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (*it == data || it->compare(0, data.size() + 1, data + installlayout::separator) == 0)
            SystemSpecific::makeWritableForAll(*it);
    }
    return true;
}

} // namespace datafolders

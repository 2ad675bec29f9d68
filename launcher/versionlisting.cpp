/*
 * Prints which versions are installed and what each "current" link resolves to. For each folder
 * the versions are listed and the link resolved first, then the status line is printed, and the
 * version names follow as bullets. Tools and frameworks hold their versions directly in one base
 * folder, while addons lie deeper, as tool/addon/version, and so get nested loops of their own.
 */
#include "launcher/versionlisting.h"

#include "base/fileutil.h"
#include "base/paths.h"

#include <cstdio>
#include <vector>

namespace {

// The status line of base/current and the versions beside it.
std::vector<std::string> statusOf(const std::string &base)
{
    const std::vector<std::string> versions = fileutil::listDirectories(base);
    const std::string link = base + "/current";
    std::string target;
    int status = fileutil::resolveLinkTarget(link, base, target);
    // The warning for this status names the target, so the name is read from the link itself.
    if (status == fileutil::LinkTargetNotFolder)
        target = fileutil::getLinkTargetName(link);
    reportCurrentVersionStatus(status, target, versions.size());
    return versions;
}

void listVersionsOf(const std::string &base)
{
    for (const std::string &version : statusOf(base))
        std::printf("* %s\n", version.c_str());
}

void listAddons()
{
    const std::string base = paths::getAddonsDir();
    const std::vector<std::string> tools = fileutil::listDirectories(base);
    if (tools.empty()) {
        std::printf("No addons installed\n");
        return;
    }
    for (const std::string &tool : tools) {
        std::printf("%s:\n", tool.c_str());
        for (const std::string &addon : fileutil::listDirectories(base + "/" + tool)) {
            // No line break here: the status line that statusOf prints continues this one, as in
            // "name: Current version: ...".
            std::printf("    %s: ", addon.c_str());
            const std::string folder = base + "/" + tool + "/" + addon;
            std::string target;
            // Resolved here as well because statusOf prints the status but returns only the
            // versions, and the extra line break below depends on it.
            const int status = fileutil::resolveLinkTarget(folder + "/current", folder, target);
            const std::vector<std::string> versions = statusOf(folder);
            if (status == fileutil::LinkIsFolder)
                std::printf("\n");
            for (const std::string &version : versions)
                std::printf("        * %s\n", version.c_str());
        }
    }
}

} // namespace

void reportCurrentVersionStatus(int status, const std::string &targetName, std::size_t versions)
{
    switch (status) {
    case fileutil::LinkIsFolder:
        std::printf("Current version: %s\n", targetName.c_str());
        // The warning goes to the other, separately buffered stream; flushing first keeps it after
        // the line it refers to.
        std::fflush(stdout);
        // A link that resolves to a folder while no version lies beside it must lead elsewhere.
        if (versions == 0)
            std::fprintf(stderr, "Warning: the 'current' version is pointing to a package outside of the install "
                                 "directory. This is strongly discouraged and not supported!\n");
        break;
    case fileutil::LinkTargetNotFolder:
        std::printf("Warning: The target '%s' of 'current' does not exist. This is not supported!\n", targetName.c_str());
        break;
    case fileutil::NotALink:
        std::printf("Error: 'current' is not valid. Tool will not run without fixing the 'current' direction. This is "
                    "not supported!\n");
        break;
    default:
        std::printf("Warning: 'current' does not exist. Tool will not run without specifying a version. This is not "
                    "supported!\n");
        break;
    }
}

bool listInstalledVersions(const std::string &kind)
{
    const bool all = kind == "all";
    if (!all && kind != "tools" && kind != "addons" && kind != "frameworks")
        return false;
    if (all || kind == "tools")
        listVersionsOf(paths::getToolsDir());
    if (all || kind == "addons")
        listAddons();
    if (all || kind == "frameworks")
        listVersionsOf(paths::getFrameworksDir());
    std::fflush(stdout);
    return true;
}

/*
 * Builds the text of each folder and file path of an installation by string concatenation. Two
 * prefixed roots, one for installed programs and one for data, are computed on first use and
 * shared, and the functions below extend them by calling one another. Two helpers decide how a
 * path ends: join leaves no trailing separator, dataSub leaves one. The snap layout replaces tool
 * and framework binary paths with fixed system folders, and "current" links of frameworks and
 * addons are resolved on disk at each call. Nothing here creates a folder or checks that a
 * returned path exists.
 */
#include "base/paths.h"

#include "base/fileutil.h"
#include "platform/installlayout.h"

#include <cstdlib>
#include <mutex>

namespace paths {
namespace {

constexpr char sep = installlayout::separator;

// Puts exactly one separator between the parts without looking at them, so a first part that
// already ends with one gives a doubled separator: "x/" and "y" become "x//y". Pass folders
// without a trailing separator.
std::string join(const std::string &a, const std::string &b)
{
    return a + sep + b;
}

// The roots are computed once per process; std::call_once makes the first
// use safe from several threads, and they are only read afterwards.
struct Roots
{
    std::string install;
    std::string data;
    // The only root stored with a trailing separator, so names can be appended to it directly.
    std::string cache;
};

const Roots &roots()
{
    static std::once_flag once;
    static Roots r;
    std::call_once(once, [] {
        // The prefix is read only inside this one-time block, so changing the environment after
        // the first path request has no effect on the roots.
        const std::string prefix = installlayout::pathPrefixFromEnvironment();
        r.install = prefix + installlayout::installRootText;
        r.data = prefix + installlayout::dataRootText;
        // Built from r.data, which must therefore be assigned first and already carries the
        // prefix.
        r.cache = r.data + sep + "cache" + sep;
    });
    return r;
}

// Unlike the roots, this is read from the environment again on each call. Any non-empty value
// switches the layout on, even "0"; unset or empty means the normal layout.
bool snapLayout()
{
    const char *value = std::getenv("OV_SNAP");
    return value && *value;
}

std::string snapLibDir()
{
    return std::string(installlayout::snapRoot) + "/usr/lib/x86_64-linux-gnu";
}

// ROOT/frameworks/current, or the folder the link points at (by name, inside
// the parent folder).
std::string resolvedCurrent(const std::string &parent)
{
    const std::string candidate = join(parent, "current");
    std::string target;
    // Only a link that resolves to a folder is replaced by its target: with "current" pointing at
    // "5.1" the result is parent/5.1. In every other case the literal parent/current is returned,
    // so callers get a usable text but no sign that the link was missing.
    if (fileutil::resolveLinkTarget(candidate, parent, target) == fileutil::LinkIsFolder)
        return join(parent, target);
    return candidate;
}

// The result ends with a separator, which is why the file functions below append their names
// directly instead of calling join.
std::string dataSub(const char *name)
{
    return roots().data + sep + name + sep;
}

std::string mediaBase()
{
    return dataSub("media");
}

} // namespace

std::string getInstallRoot() { return roots().install; }
std::string getDataDir() { return roots().data; }
std::string getStartMenuDir() { return installlayout::startMenuDir; }
std::string getStartMenuShortcutPath(const std::string &name)
{
    return join(getStartMenuDir(), name + installlayout::shortcutSuffix);
}

std::string getToolsDir() { return join(getInstallRoot(), "tools"); }
std::string getCurrentToolsDir() { return join(getToolsDir(), "current"); }
std::string getCurrentToolsBinDir() { return join(getCurrentToolsDir(), "bin"); }

// In the snap layout all tools share one bin folder, so both tool and version are ignored.
// Otherwise "current" stays in the path as the link itself; it is not resolved as it is for
// frameworks.
std::string getToolDir(const std::string &tool, const std::string &version)
{
    if (snapLayout())
        return std::string(installlayout::snapRoot) + "/bin";
    const std::string base = version == "current" ? getCurrentToolsDir() : join(getToolsDir(), version);
    return join(base, tool);
}

std::string getToolExecutable(const std::string &tool, const std::string &version)
{
    return join(getToolDir(tool, version), tool + installlayout::executableSuffix);
}

std::string getLauncherDir() { return join(getCurrentToolsDir(), "ovLauncher") + sep; }
std::string getLauncherExecutable()
{
    return getLauncherDir() + "ovLauncher" + installlayout::executableSuffix;
}
// Passing "current" gives the same path as getLauncherExecutable. The snap layout is not
// considered for the launcher.
std::string getLauncherExecutableOfVersion(const std::string &version)
{
    return join(join(join(getToolsDir(), version), "ovLauncher"),
                std::string("ovLauncher") + installlayout::executableSuffix);
}

std::string getFrameworksDir() { return join(getInstallRoot(), "frameworks"); }
std::string getCurrentFrameworkDir() { return resolvedCurrent(getFrameworksDir()); }
std::string getFrameworkDir(const std::string &version)
{
    return version == "current" ? getCurrentFrameworkDir() : join(getFrameworksDir(), version);
}
std::string getFrameworkBinDir(const std::string &version)
{
    // The version has no influence in the snap layout, and the link is then not looked up either.
    return snapLayout() ? snapLibDir() : join(getFrameworkDir(version), "bin");
}
std::string getFrameworkPluginsDir(const std::string &version)
{
    return snapLayout() ? join(snapLibDir() + "/qt5", "plugins") : join(getFrameworkDir(version), "plugins");
}
std::string getFrameworkQmlDir(const std::string &version)
{
    return snapLayout() ? join(snapLibDir() + "/qt5", "qml") : join(getFrameworkDir(version), "qml");
}
std::string getExtraToolsDir() { return join(getInstallRoot(), "extra_tools"); }
std::string getExtraToolDir(const std::string &name) { return join(getExtraToolsDir(), name); }
std::string getExtraToolVersionDir(const std::string &name, const std::string &version)
{
    return join(getExtraToolDir(name), version);
}
std::string getExtraToolFile(const std::string &name, const std::string &file,
                             const std::string &version)
{
    return join(getExtraToolVersionDir(name, version), file);
}

std::string getAddonsDir() { return join(getInstallRoot(), "addons"); }
std::string getToolAddonsDir(const std::string &tool) { return join(getAddonsDir(), tool) + sep; }
std::string getCommonAddonsDir() { return getToolAddonsDir("common"); }
std::string getAddonVersionDir(const std::string &tool, const std::string &addon)
{
    // Joins from getAddonsDir rather than getToolAddonsDir, because the latter ends with a
    // separator and join would double it.
    return resolvedCurrent(join(join(getAddonsDir(), tool), addon));
}
std::string getAddonConfigsDir() { return join(getInstallRoot(), "addonConfigs") + sep; }
std::string getAddonConfigDir(const std::string &tool, const std::string &addon)
{
    return getAddonConfigsDir() + tool + sep + addon + sep;
}
std::string getAddonDataDir() { return dataSub("addons"); }
std::string getAddonWorkingDir(const std::string &tool, const std::string &addon)
{
    return getAddonDataDir() + tool + sep + addon + sep;
}
std::string getPresetsDir() { return join(getInstallRoot(), "presets") + sep; }
std::string getPresetDir(const std::string &name) { return getPresetsDir() + name + sep; }
std::string getScreenControllerPresetsDir() { return join(getInstallRoot(), "screencontroller_presets"); }
std::string getSecretsDir() { return join(getInstallRoot(), "secrets"); }

std::string getAppDataDir() { return dataSub("appdata"); }
std::string getCacheDir() { return roots().cache; }
std::string getCacheSubDir(const std::string &name) { return getCacheDir() + name + sep; }
std::string getCustomContentDir() { return dataSub("customcontent"); }
std::string getDatabaseDir() { return dataSub("db"); }
std::string getDatabaseFile(const std::string &name) { return getDatabaseDir() + name + ".db"; }
std::string getIniDir() { return dataSub("ini"); }
std::string getKeysDir() { return dataSub("keys"); }
std::string getKeyFile(const std::string &name) { return getKeysDir() + name; }
std::string getLifelineDir() { return dataSub("lifeline"); }
std::string getRebootDelayFile() { return getLifelineDir() + "rebootdelay.txt"; }
std::string getLogsDir() { return dataSub("logs"); }
std::string getLogDir(const std::string &tool) { return getLogsDir() + tool + sep; }
std::string getMasterConfFile() { return join(getDataDir(), "master.conf"); }
std::string getLastServerConnectionFile() { return join(getDataDir(), ".last_server_connection"); }
std::string getTimeFile() { return join(getDataDir(), "ovDownlink.time"); }
std::string getPlaylistDir() { return dataSub("ps"); }
std::string getPlaylistFile(const std::string &name) { return getPlaylistDir() + name + ".xml"; }
std::string getDefaultPlaylistFile(int32_t screen)
{
    // The cast makes a negative screen wrap: -1 gives default-4294967295.xml, whereas
    // getPlaytimesFile and getScreenConfigFile write -1 as it is.
    return getPlaylistDir() + "default-" + std::to_string(static_cast<uint32_t>(screen)) + ".xml";
}
std::string getPlaytimesDir() { return dataSub("playtimes"); }
std::string getPlaytimesFile(int32_t screen) { return getPlaytimesDir() + std::to_string(screen) + ".xml"; }
std::string getHolidaysFile() { return getPlaytimesDir() + "holidays.json"; }
// Has no trailing separator, unlike the folders made by dataSub, so file names must be joined to
// it.
std::string getScreenConfigsDir() { return join(getDataDir(), "screenconfigs"); }
std::string getScreenConfigFile(int32_t screen)
{
    return join(getScreenConfigsDir(), "default-" + std::to_string(screen) + ".xml");
}
std::string getSshDir() { return dataSub("ssh"); }
std::string getTmpDir() { return dataSub("tmp"); }
std::string getUpdatesDir() { return dataSub("updates"); }

// The doubled separators are kept as the layout has always spelled them:
// stored paths and checksum lists compare these texts.
std::string getMediaBaseDir() { return mediaBase(); }
std::string getPluginContentDir() { return mediaBase(); }
// mediaBase already ends with a separator, so the extra one here produces the doubled text.
std::string getMediaDir() { return mediaBase() + sep + "media" + sep; }
std::string getSpotContentDir() { return getMediaDir(); }
std::string getArchiveContentDir() { return getMediaDir(); }
std::string getZipMediaDir() { return getMediaDir() + sep + "ZipMedia" + sep; }
std::string getZipSpotsDir() { return mediaBase() + sep + "ZipSpots" + sep; }
std::string getUdcDir() { return mediaBase() + sep + "udc" + sep; }
std::string getThumbnailsDir() { return mediaBase() + "thumbnails" + sep; }
std::string getQmlModulesDir() { return mediaBase() + "qmlmodules" + sep; }

std::string getUdevRulesDir() { return installlayout::udevRulesDir; }
std::string getUdevRulesFile(const std::string &name) { return join(getUdevRulesDir(), name); }

// Appends the options in a fixed order. For "ovPlayer2" in a user session, with no version and no
// tool path, the result is the current launcher's path followed by: -t ovPlayer -u 1000 -a "-n 1".
std::string buildLauncherCommandLine(const std::string &tool, const std::string &launcherVersion,
                                     bool inUserSession, bool suppressUser,
                                     const std::string &toolPath)
{
    // The second player has no tool name of its own on the command line: it is started as ovPlayer
    // and told apart only by the -a argument added at the end.
    const bool secondPlayer = tool == "ovPlayer2";
    std::string line = launcherVersion.empty() ? getLauncherExecutable()
                                               : getLauncherExecutableOfVersion(launcherVersion);
    line += " -t ";
    line += secondPlayer ? std::string("ovPlayer") : tool;
    // suppressUser wins over inUserSession, so the option appears only when the first is false and
    // the second true.
    if (inUserSession && !suppressUser)
        line += " -u 1000";
    if (!toolPath.empty())
        line += " -b \"" + toolPath + "\"";
    if (secondPlayer)
        line += " -a \"-n 1\"";
    return line;
}

} // namespace paths

// Prints every path operation as "name=value", so that a test can check the
// table under an environment of its choosing (the roots are cached per
// process, so each environment needs a process of its own).
#include "base/paths.h"

#include <cstdio>
#include <string>

// Writes one line per value. The name is the key a reader looks up; where a function is called
// more than once, a suffix after the dot keeps the keys apart, so a new call needs a key of its
// own.
static void out(const char *name, const std::string &value)
{
    std::printf("%s=%s\n", name, value.c_str());
}

// The arguments are fixed, so between two runs only the environment can change the output. Nothing
// is judged here: the program returns 0 whatever the values are, and comparing them is left to the
// reader of the output.
int main()
{
    using namespace paths;
    out("getInstallRoot", getInstallRoot());
    out("getDataDir", getDataDir());
    out("getStartMenuDir", getStartMenuDir());
    out("getStartMenuShortcutPath", getStartMenuShortcutPath("Player"));
    out("getToolsDir", getToolsDir());
    out("getCurrentToolsDir", getCurrentToolsDir());
    out("getCurrentToolsBinDir", getCurrentToolsBinDir());
    // "current" and "Current" get separate lines, which shows whether the case of the version name
    // matters; the third call gives a literal version.
    out("getToolDir.current", getToolDir("ovPlayer", "current"));
    out("getToolDir.Current", getToolDir("ovPlayer", "Current"));
    out("getToolDir.version", getToolDir("ovPlayer", "11.3.2"));
    out("getToolExecutable", getToolExecutable("ovPlayer", "current"));
    out("getLauncherDir", getLauncherDir());
    out("getLauncherExecutable", getLauncherExecutable());
    out("getLauncherExecutableOfVersion", getLauncherExecutableOfVersion("11.3.1"));
    out("getFrameworksDir", getFrameworksDir());
    // The four framework calls share one version, so their lines differ only by what each function
    // adds to it.
    out("getFrameworkDir.version", getFrameworkDir("5.15.8"));
    out("getFrameworkBinDir", getFrameworkBinDir("5.15.8"));
    out("getFrameworkPluginsDir", getFrameworkPluginsDir("5.15.8"));
    out("getFrameworkQmlDir", getFrameworkQmlDir("5.15.8"));
    out("getExtraToolsDir", getExtraToolsDir());
    out("getExtraToolDir", getExtraToolDir("vnc"));
    out("getExtraToolVersionDir", getExtraToolVersionDir("vnc", "2.0"));
    // The file comes before the version here, while getExtraToolVersionDir takes the version right
    // after the tool. With string literals throughout, swapped arguments would still compile and
    // only show in the output.
    out("getExtraToolFile", getExtraToolFile("vnc", "run.sh", "2.0"));
    out("getAddonsDir", getAddonsDir());
    out("getToolAddonsDir", getToolAddonsDir("ovPlayer"));
    out("getCommonAddonsDir", getCommonAddonsDir());
    out("getAddonConfigsDir", getAddonConfigsDir());
    out("getAddonConfigDir", getAddonConfigDir("ovPlayer", "kiosk"));
    out("getAddonDataDir", getAddonDataDir());
    out("getAddonWorkingDir", getAddonWorkingDir("ovPlayer", "kiosk"));
    out("getPresetsDir", getPresetsDir());
    out("getPresetDir", getPresetDir("hotel"));
    out("getScreenControllerPresetsDir", getScreenControllerPresetsDir());
    out("getSecretsDir", getSecretsDir());
    out("getAppDataDir", getAppDataDir());
    out("getCacheDir", getCacheDir());
    out("getCacheSubDir", getCacheSubDir("web"));
    out("getCustomContentDir", getCustomContentDir());
    out("getDatabaseDir", getDatabaseDir());
    // Passed without an extension, unlike the key file and the udev rules file below, whose names
    // are given in full.
    out("getDatabaseFile", getDatabaseFile("config"));
    out("getIniDir", getIniDir());
    out("getKeysDir", getKeysDir());
    out("getKeyFile", getKeyFile("id_rsa.pem"));
    out("getLifelineDir", getLifelineDir());
    out("getRebootDelayFile", getRebootDelayFile());
    out("getLogsDir", getLogsDir());
    out("getLogDir", getLogDir("ovDownlink"));
    out("getMasterConfFile", getMasterConfFile());
    out("getLastServerConnectionFile", getLastServerConnectionFile());
    out("getTimeFile", getTimeFile());
    out("getPlaylistDir", getPlaylistDir());
    out("getPlaylistFile", getPlaylistFile("default-1"));
    // One positive and one negative number, so that the output shows how the sign enters the path;
    // the playtimes calls below do the same.
    out("getDefaultPlaylistFile.1", getDefaultPlaylistFile(1));
    out("getDefaultPlaylistFile.-1", getDefaultPlaylistFile(-1));
    out("getPlaytimesDir", getPlaytimesDir());
    out("getPlaytimesFile.-1", getPlaytimesFile(-1));
    out("getPlaytimesFile.2", getPlaytimesFile(2));
    out("getHolidaysFile", getHolidaysFile());
    out("getScreenConfigsDir", getScreenConfigsDir());
    out("getScreenConfigFile.-3", getScreenConfigFile(-3));
    out("getSshDir", getSshDir());
    out("getTmpDir", getTmpDir());
    out("getUpdatesDir", getUpdatesDir());
    out("getMediaBaseDir", getMediaBaseDir());
    out("getPluginContentDir", getPluginContentDir());
    out("getMediaDir", getMediaDir());
    out("getSpotContentDir", getSpotContentDir());
    out("getArchiveContentDir", getArchiveContentDir());
    out("getZipMediaDir", getZipMediaDir());
    out("getZipSpotsDir", getZipSpotsDir());
    out("getUdcDir", getUdcDir());
    out("getThumbnailsDir", getThumbnailsDir());
    out("getQmlModulesDir", getQmlModulesDir());
    out("getUdevRulesDir", getUdevRulesDir());
    out("getUdevRulesFile", getUdevRulesFile("99-ov.rules"));
    // Returning from main flushes what printf still holds, so a reader on a pipe gets every line.
    return 0;
}

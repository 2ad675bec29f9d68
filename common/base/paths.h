#pragma once

#include <cstdint>
#include <string>

// Every folder and file of an installation. ROOT is the install root, DATA the
// data root; both carry the ORVANTA_PATH_PREFIX prefix, read once on first use.
// Whether a folder ends with "/" is part of each function's contract (noted
// per function): callers append file names directly to folders that end with
// one. Four content folders carry two separators in a row on purpose.
//
// All functions are thread-safe; only the two link-resolving ones touch the
// file system.
namespace paths {

// Roots and the desktop menu.
std::string getInstallRoot();                                  // ROOT            no "/"
std::string getDataDir();                                      // DATA            no "/"
std::string getStartMenuDir();                                 // fixed, no prefix
std::string getStartMenuShortcutPath(const std::string &name); // menu/NAME.desktop

// Tools, launcher and frameworks.
std::string getToolsDir();                                     // ROOT/tools
std::string getCurrentToolsDir();                              // ROOT/tools/current
std::string getCurrentToolsBinDir();                           // ROOT/tools/current/bin
std::string getToolDir(const std::string &tool, const std::string &version);
std::string getToolExecutable(const std::string &tool, const std::string &version);
std::string getLauncherDir();                                  // .../ovLauncher/
std::string getLauncherExecutable();
std::string getLauncherExecutableOfVersion(const std::string &version);
std::string getFrameworksDir();
std::string getCurrentFrameworkDir();                          // "current" resolved
std::string getFrameworkDir(const std::string &version);
std::string getFrameworkBinDir(const std::string &version);
std::string getFrameworkPluginsDir(const std::string &version);
std::string getFrameworkQmlDir(const std::string &version);
std::string getExtraToolsDir();
std::string getExtraToolDir(const std::string &name);
std::string getExtraToolVersionDir(const std::string &name, const std::string &version);
std::string getExtraToolFile(const std::string &name, const std::string &file,
                             const std::string &version);

// Addons, presets and secrets.
std::string getAddonsDir();                                    // ROOT/addons
std::string getToolAddonsDir(const std::string &tool);         // ROOT/addons/TOOL/
std::string getCommonAddonsDir();                              // ROOT/addons/common/
std::string getAddonVersionDir(const std::string &tool, const std::string &addon);
std::string getAddonConfigsDir();                              // ROOT/addonConfigs/
std::string getAddonConfigDir(const std::string &tool, const std::string &addon);
std::string getAddonDataDir();                                 // DATA/addons/
std::string getAddonWorkingDir(const std::string &tool, const std::string &addon);
std::string getPresetsDir();                                   // ROOT/presets/
std::string getPresetDir(const std::string &name);             // ROOT/presets/NAME/
std::string getScreenControllerPresetsDir();
std::string getSecretsDir();                                   // ROOT/secrets

// Data root.
std::string getAppDataDir();
std::string getCacheDir();                                     // DATA/cache/ (cached)
std::string getCacheSubDir(const std::string &name);
std::string getCustomContentDir();
std::string getDatabaseDir();
std::string getDatabaseFile(const std::string &name);          // DATA/db/NAME.db
std::string getIniDir();
std::string getKeysDir();
std::string getKeyFile(const std::string &name);
std::string getLifelineDir();
std::string getRebootDelayFile();
std::string getLogsDir();
std::string getLogDir(const std::string &tool);                // DATA/logs/TOOL/
std::string getMasterConfFile();
std::string getLastServerConnectionFile();
std::string getTimeFile();
std::string getPlaylistDir();
std::string getPlaylistFile(const std::string &name);
std::string getDefaultPlaylistFile(int32_t screen);            // number written unsigned
std::string getPlaytimesDir();
std::string getPlaytimesFile(int32_t screen);                  // number written signed
std::string getHolidaysFile();
std::string getScreenConfigsDir();
std::string getScreenConfigFile(int32_t screen);
std::string getSshDir();
std::string getTmpDir();
std::string getUpdatesDir();

// Content folders.
std::string getMediaBaseDir();                                 // DATA/media/
std::string getPluginContentDir();                             // = media base
std::string getMediaDir();                                     // DATA/media//media/
std::string getSpotContentDir();                               // = media
std::string getArchiveContentDir();                            // = media
std::string getZipMediaDir();                                  // DATA/media//media//ZipMedia/
std::string getZipSpotsDir();                                  // DATA/media//ZipSpots/
std::string getUdcDir();                                       // DATA/media//udc/
std::string getThumbnailsDir();                                // DATA/media/thumbnails/
std::string getQmlModulesDir();                                // DATA/media/qmlmodules/

// Device rules.
std::string getUdevRulesDir();
std::string getUdevRulesFile(const std::string &name);

// The command line that starts a tool through the launcher: -t tool, -u start
// in the user's session, -b the tool's folder (quoted), -a arguments for the
// tool (quoted). The launcher path itself is not quoted.
std::string buildLauncherCommandLine(const std::string &tool, const std::string &launcherVersion,
                                     bool inUserSession, bool suppressUser,
                                     const std::string &toolPath);

} // namespace paths

#pragma once

// Where an installation lives on Linux and how its paths are spelled.
//
// The box was designed around fixed Windows drive roots joined with
// backslashes; on Linux the same layout sits under /opt/orvanta and every join
// is a "/". Everything that spells a root, a separator or an executable name
// takes it from here, so the convention lives in one place.
namespace installlayout {

// Inserted by every path join.
constexpr char separator = '/';

// The fixed roots, before the ORVANTA_PATH_PREFIX prefix is put in front.
constexpr const char *installRootText = "/opt/orvanta";
// Its own text, not derived from the install root, as on the original layout.
constexpr const char *dataRootText = "/opt/orvanta/data";

// The desktop's application menu folder of the product. The path prefix does
// not apply to it (it is a system folder), so tests must never write there.
constexpr const char *startMenuDir = "/usr/share/applications/orvanta";
// Menu shortcuts are desktop entries.
constexpr const char *shortcutSuffix = ".desktop";

// Programs carry no suffix on Linux.
constexpr const char *executableSuffix = "";

// The read-only package layout used when OV_SNAP is set.
constexpr const char *snapRoot = "/snap/ovplayer/current";

constexpr const char *udevRulesDir = "/etc/udev/rules.d";

// The display manager's drop-in that logs the box's user on automatically.
constexpr const char *autologonConfigFile = "/etc/lightdm/lightdm.conf.d/50-orvanta-autologin.conf";

// Name of the environment variable whose value is put in front of the roots.
constexpr const char *pathPrefixVariable = "ORVANTA_PATH_PREFIX";

// The prefix (empty when unset or empty), read on every call.
const char *pathPrefixFromEnvironment();

} // namespace installlayout

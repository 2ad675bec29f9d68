#pragma once

#include <string>

// The launcher's --list output: the installed versions of the tools, addons
// and frameworks with the state of each "current" link, on standard output
// (one warning goes to standard error). kind: "all", "tools", "addons" or
// "frameworks"; false for any other text (nothing printed).
bool listInstalledVersions(const std::string &kind);

// The line for one "current" link: status as fileutil::resolveLinkTarget
// gives it, the name of the link's target, and how many versions lie beside
// it.
void reportCurrentVersionStatus(int status, const std::string &targetName, std::size_t versions);

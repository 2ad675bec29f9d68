#pragma once

#include <QString>

// Whether code may be loaded or run from a path. Addons run with the tools'
// rights, so whoever can write an addon's files or folders could run code as
// the tools: only what lies under the install root, and what nobody but the
// tools' user, the tools' group and root can write, is trusted.
namespace addontrust {

// The path (a file or folder; it need not exist yet) resolves, links
// followed, to a place under the install root, and neither it nor any folder
// from it up to the install root is owned by another user, world-writable,
// or group-writable for a group other than the tools' group or root's. Run
// as root, also none of them nor any folder above the install root may be
// writable by group or others, nor any link on the way another user's (see
// trustedfile::resolve), and the kernel's walk through the path's links
// must reach what its text names. Otherwise false, with the reason in
// problem. When true and resolved is given, the file it names with every
// link resolved: what is to be loaded or run. Thread-safe.
bool isTrusted(const QString &path, QString *problem, QString *resolved = nullptr);

} // namespace addontrust

#pragma once

#include <QStringList>

// The trees root runs and loads programs from (tools, frameworks, addons,
// extra tools, the signing key's folder) belong to the installer's account
// and nobody else may change them, whatever modes a package stores, whatever
// the umask and whatever an earlier installation left.
namespace programtree {

// Walks path (links are never followed): what belongs to another user is
// removed, since it may be anything; the rest becomes the caller's (root's
// when it runs as root), folders 0755, files without write rights for group
// and others and without set-id bits. Returns the paths removed; problems
// that remain go to *failed.
QStringList close(const QString &path, QStringList *failed);

} // namespace programtree

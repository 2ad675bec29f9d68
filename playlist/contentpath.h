#pragma once

#include <QString>

#include <string>

namespace ov::psdata {

// Content names come from the playlist and from content files the server
// delivers (composer files, control JSON); they are opened only inside the
// folder they are meant for. A name is accepted when it is relative, has no
// ".." component and, once symbolic links are resolved, still lies inside
// the folder. A rejected name counts as missing content.
//
// Stateless and thread-safe; the functions look at the file system.
class ContentPath
{
public:
    // base + name when the name is accepted for base, empty otherwise. base
    // is a folder as the path functions give it (ending in a separator or
    // not). A name that does not exist yet is judged by its text alone.
    static QString resolve(const QString &base, const QString &name);
    static QString resolve(const std::string &base, const QString &name);

    // Whether base + name is accepted and exists (file or folder).
    static bool exists(const QString &base, const QString &name);
    static bool exists(const std::string &base, const QString &name);

    // The text test alone: not empty, not absolute, no ".." component.
    static bool isAcceptableName(const QString &name);
};

} // namespace ov::psdata

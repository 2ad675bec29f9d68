#pragma once

#include <QString>

namespace udcdirectory {

// A media file's directory, relative to the user-defined-content media
// folder, as the server sends it (often with back-slashes): the "/" form, or
// a null text when it is absolute or climbs out of the folder ("..\..\x").
// The agent deletes files at these places, so nothing outside the folder may
// pass.
QString normalized(const QString &directory);

// Where a media file of that directory and file name (name and extension
// together, one name without separators) lives below the
// user-defined-content media folder; a null text when the directory or the
// name would lead outside the folder, also through a link inside it.
QString mediaFilePath(const QString &directory, const QString &fileName);

} // namespace udcdirectory

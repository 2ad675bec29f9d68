#pragma once

#include <QString>

// The text files web spots keep below the application-data directory, one
// subdirectory per name a spot chooses (nested names like "a/b" allowed).
// A directory name must start with an ASCII letter or "_" and contain no
// ".."; a file name the same, and no "/" or "\" either, so every path stays
// inside the application-data directory. Writes replace a file atomically.
// GUI thread; several spots share the files one request after another.
namespace SpotDataFiles {

// The directory of a request, changed in place to its full path (ending in
// "/"). Fails for an invalid name, and also when the application-data
// directory is missing: that request creates it and fails, later ones find
// it.
[[nodiscard]] bool resolveSpotDirectory(QString &directory);
[[nodiscard]] bool isValidFileName(const QString &fileName);

// The file's text with every CR and LF removed; empty when anything failed.
QString read(const QString &directory, const QString &fileName);
// True when the whole file was replaced by data (up to its first NUL).
bool write(const QString &directory, const QString &fileName, const QString &data);

} // namespace SpotDataFiles

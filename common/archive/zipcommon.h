#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcZipCommon)

// Where a downloaded content zip lies and where it is extracted, by the kind
// its file name announces:
//   1  ".asc.zip" (any case) or ".font.zip" (exact case): lies in the archive
//      content folder, extracted into the zip media folder + name + "/"
//   2  ".xplug.zip" (any case): lies in the plug-in content folder, extracted
//      into the QML modules folder + decimal spot-file id + "/"
//   0  anything else: lies in the media base folder, extracted into the zip
//      spots folder + name + "/"
// Names are the zip's own file name, extension included.
//
// Free functions; any thread. Two calls for the same name must not run at
// the same time (the callers keep them apart).
namespace zipcommon {

int zipType(const QString &fileName);
// Ends with "/".
QString extractionDirectory(const QString &fileName);
// The zip file's full path.
QString zipFileDirectory(const QString &fileName);

// Extracts the content zip into its folder, or with remove deletes that folder
// (the zip itself stays). The archive is extracted into a hidden folder beside
// the final one and moved into place only when all of it was extracted, so the
// folder is never seen half-filled: it holds either the complete earlier
// extraction or the complete new one, which replaces the earlier one whole.
// Names holding a separator or ".." are refused. Blocks for the extraction.
[[nodiscard]] bool unzipContentFile(const QString &fileName, bool remove);

} // namespace zipcommon

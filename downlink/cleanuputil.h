#pragma once

#include <QLoggingCategory>

class DLNetClient;

Q_DECLARE_LOGGING_CATEGORY(lcCleanupUtil)

namespace CleanupUtil {

// The clean-up of the action list: brings the statistics store's clean-up
// table in line with the media folders, takes the files unused for longer
// than CLEANUP_AGE days and lets the server decide which of them go (content
// files of the media base folder, then media files of its "media" folder).
// On the client's thread; blocks for the server calls.
void cleanupUnusedFiles(DLNetClient *client);

} // namespace CleanupUtil

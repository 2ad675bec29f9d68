/*
 * Gathers the names of files that have gone unused past the configured age, sorts them into
 * content and media names by their prefix, and hands each group to the server in a call of its
 * own, 0 for content and 1 for media.
 */
#include "downlink/cleanuputil.h"

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "localdb/statswriter.h"
#include "settings/settingkeys.h"

#include <QSqlQuery>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCleanupUtil, "util.cleanup")

void CleanupUtil::cleanupUnusedFiles(DLNetClient *client)
{
    if (!client) {
        qCDebug(lcCleanupUtil, "Skipping cleanup due to invalid DLNetClient");
        return;
    }
    StatsWriter *stats = StatsWriter::instance();
    stats->syncCleanupTable();
    QSqlQuery unused = stats->getUnusedFiles(DownlinkConfig::instance()->getInt(CLEANUP_AGE));
    QStringList contentFiles;
    QStringList mediaFiles;
    while (unused.next()) {
        QString name = unused.value(0).toString();
        if (name.startsWith(QLatin1String("media"))) {
            mediaFiles.append(name.remove(QStringLiteral("media/")));
        } else {
            contentFiles.append(name);
        }
    }
    // Closes the statement before the server calls, which block, so that it is not held open
    // meanwhile.
    unused.finish();
    client->doCleanupV2(0, contentFiles);
    client->doCleanupV2(1, mediaFiles);
}

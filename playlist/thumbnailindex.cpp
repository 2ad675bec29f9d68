/*
 * Answers lookups from a map of name prefix to first file name, built in one pass over a folder.
 * Inside a playlist read scope the map comes from the scope's own per-folder store. Otherwise, or
 * when the scope has no entry yet, a thread-local listing is used if a stat call shows the folder
 * unchanged, and the directory is read only when that fails. The thread keeps a single folder, so
 * alternating between two folders outside a scope lists them again each time.
 */
#include "playlist/thumbnailindex.h"

#include "playlist/playlistreadscope.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

namespace ov::psdata {

namespace {

struct Listing
{
    QString folder;
    qint64 modified = 0; // nanoseconds since the epoch
    QHash<QString, QString> firstByPrefix; // text before the first dot -> first file name
};

// Case only breaks ties, so "1.JPG" comes before "1.jpg" whatever order the directory yields them
// in.
bool comesFirst(const QString &name, const QString &other)
{
    const int order = name.compare(other, Qt::CaseInsensitive);
    return order < 0 || (order == 0 && name < other);
}

QHash<QString, QString> indexFolder(const QString &folder)
{
    QHash<QString, QString> index;
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString &name : names) {
        // "12.a.png" is filed under "12"; a name without a dot cannot match and is skipped.
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0)
            continue;
        const QString prefix = name.left(dot);
        auto it = index.find(prefix);
        if (it == index.end())
            index.insert(prefix, name);
        else if (comesFirst(name, it.value()))
            it.value() = name;
    }
    return index;
}

} // namespace

namespace {

// The folder's listing now: the thread's kept one while the folder is
// unchanged, none for a missing folder.
QHash<QString, QString> currentIndex(const QString &folder)
{
    thread_local Listing cached;
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        cached = Listing();
        return {};
    }
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (cached.folder == folder && cached.modified == modified)
        return cached.firstByPrefix;

    const QHash<QString, QString> index = indexFolder(folder);
    // A folder changed 1500 ms ago is listed and returned but not kept; a modification time in the
    // future also counts as unsettled.
    const bool settled = QDateTime::currentMSecsSinceEpoch() - modified / 1000000 > 2000;
    if (settled) {
        cached.folder = folder;
        cached.modified = modified;
        cached.firstByPrefix = index;
    } else {
        cached = Listing();
    }
    return index;
}

} // namespace

QString ThumbnailIndex::firstFileFor(const QString &folder, qint32 spotFileId)
{
    const QString key = QString::number(spotFileId);
    // Within one playlist read the folder is looked at once, not per spot.
    if (PlaylistReadScope *scope = PlaylistReadScope::current()) {
        auto found = scope->thumbnailIndexes.constFind(folder);
        // An empty map is stored too, so a missing folder is not looked up again within the scope.
        if (found == scope->thumbnailIndexes.cend())
            found = scope->thumbnailIndexes.insert(folder, currentIndex(folder));
        return found.value().value(key);
    }
    return currentIndex(folder).value(key);
}

} // namespace ov::psdata

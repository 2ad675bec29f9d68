/*
 * Decides whether staged playlists are complete and renames them to their live names.
 * activateTempPlaylists() drives this: it parses each staged file with validatePlaylistXml(), asks
 * countMissingContent() about its media, renames it, and starts over while a pass made progress,
 * since one activation may be what another file waits for. The pending list carries names from one
 * file to the next within a pass. setActivePlaylistFiles() is separate and goes by file names
 * alone, without opening a playlist.
 */
#include "playlist/playlistutil.h"

#include "base/paths.h"
#include "playlist/playlistdocument.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdio>

Q_LOGGING_CATEGORY(lcPlaylistUtil, "net.playlistutil")

using ov::psdata::BlockInstance;
using ov::psdata::Block;
using ov::psdata::Playlist;
using ov::psdata::ProgramSchema;
using ov::psdata::SpotInstance;

namespace {

// For the printf-style log calls. constData() on the returned temporary is valid only within that
// full expression, so text needed longer is kept in an array, like dirText.
QByteArray text(const QString &s) { return s.toUtf8(); }

QString playlistDir() { return QString::fromStdString(paths::getPlaylistDir()); }

// rename(2): replaces an existing target in one step, so the live name never
// goes missing, not even when the process dies half-way.
bool renameOver(const QString &from, const QString &to)
{
    // QFile::rename() refuses an existing target, hence the C call. It needs both names on one
    // file system; here each target is in its source's folder.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool existsNoFollow(const QString &path)
{
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

QRecursiveMutex &PlaylistUtil::activationMutex()
{
    // Never destroyed: other threads may still hold it while the process exits.
    static QRecursiveMutex *mutex = new QRecursiveMutex;
    return *mutex;
}

Playlist PlaylistUtil::validatePlaylistXml(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcPlaylistUtil, "Failed to open tmp playlist file '%s' for XML validation purposes",
                   text(path).constData());
        return Playlist();
    }
    // readFile() may run the callback twice, so it assigns the whole playlist and the second run
    // replaces the first. On failure, whatever a run stored is dropped for a null playlist.
    Playlist playlist;
    if (!PlaylistDocument::readFile(file, path, lcPlaylistUtil(),
                                    [&playlist](const QDomElement &root) { playlist = Playlist::fromXml(root); }))
        return Playlist();
    return playlist;
}

bool PlaylistUtil::isValidPlaylist(const QString &path)
{
    QMutexLocker lock(&activationMutex());
    if (!validatePlaylistXml(path).isValid()) {
        qCCritical(lcPlaylistUtil, "Playlist is invalid: %s", text(path).constData());
        return false;
    }
    return true;
}

// Walks every spot and keeps two counts: sum for everything missing, triggerWaits for the trigger
// spots among it. A missing trigger adds one to both, whatever number the check returned, so the
// counts match only when nothing but triggers is missing. Two missing media files and one trigger
// give 3 and 1, and the file stays off pending.
bool PlaylistUtil::countMissingContent(const QString &fileName, const Playlist &playlist, QStringList &pending)
{
    qCDebug(lcPlaylistUtil, "Checking content of playlist '%s'", text(fileName).constData());

    int sum = 0;
    int triggerWaits = 0;
    for (const ProgramSchema &schema : playlist.programSchemas()) {
        for (const Block &block : schema.getBlocks()) {
            for (const BlockInstance &instance : block.blockInstances()) {
                for (const SpotInstance &spot : instance.spotInstances()) {
                    const int missing = spot.checkMediaAvailability(true, true);
                    if (missing == 0)
                        continue;
                    if (spot.spotType() != SpotInstance::Trigger) {
                        sum += missing;
                        continue;
                    }
                    // A trigger file news.trigger stands for the staged news.xml.tmp, the form
                    // pending holds. If playlists A and B wait for each other's triggers, A is
                    // checked first and goes on pending; B then counts 0 missing and goes live,
                    // and the next pass looks at A again.
                    QString staged = spot.contentFileName();
                    staged.replace(QLatin1String("trigger"), QLatin1String("xml.tmp"), Qt::CaseInsensitive);
                    if (pending.contains(staged)) {
                        qCInfo(lcPlaylistUtil,
                               "PlaylistFile for trigger '%s' is still temporary, but only has trigger spots left "
                               "to activate. Trying to resolve circular dependeny.",
                               text(spot.contentFileName()).constData());
                        continue;
                    }
                    ++triggerWaits;
                    ++sum;
                }
            }
        }
    }

    qCInfo(lcPlaylistUtil, "Playlist '%s' has %d missing files.", text(fileName).constData(), sum);
    if (sum > 0 && triggerWaits == sum)
        pending.append(fileName);
    return sum == 0;
}

bool PlaylistUtil::activateTempPlaylists(bool force)
{
    QMutexLocker lock(&activationMutex());
    const QString dirPath = playlistDir();
    const QByteArray dirText = text(dirPath);
    qCDebug(lcPlaylistUtil, "Searching for .xml.tmp files in %s", dirText.constData());

    // Without the trailing separator, so that a file in the folder's place
    // is seen as what it is.
    QString bare = dirPath;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    const QFileInfo dirInfo(bare);
    if (!dirInfo.exists()) {
        qCCritical(lcPlaylistUtil, "'%s' does not exist, bailing.", dirText.constData());
        return false;
    }
    if (!dirInfo.isDir()) {
        qCCritical(lcPlaylistUtil, "'%s' is not a directory, bailing.", dirText.constData());
        return false;
    }
    if (!dirInfo.isReadable()) {
        qCCritical(lcPlaylistUtil, "'%s' is not readable, bailing.", dirText.constData());
        return false;
    }

    const QDir dir(dirPath);
    const QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
    // Upper bound for the loop: without force, another pass follows only if one activated a file,
    // which takes away its .tmp name. Three such entries allow four passes.
    const int passes = dir.entryList({QStringLiteral("*.tmp")}, filters, QDir::Unsorted).size() + 1;
    for (int pass = 0; pass < passes; ++pass) {
        QStringList pending;
        bool activated = false;

        // One listing per pass, in the order the folder yields it; the
        // renames below do not disturb it.
        const QFileInfoList entries = dir.entryInfoList(filters, QDir::Unsorted);
        // An empty folder yields false, while one with entries but no staged file yields true.
        if (entries.isEmpty()) {
            // A new box has no playlist yet.
            qCInfo(lcPlaylistUtil, "%s is empty: no playlist to activate", dirText.constData());
            return false;
        }
        for (const QFileInfo &entry : entries) {
            const QString path = entry.filePath();
            if (!path.endsWith(QLatin1String(".xml.tmp")))
                continue;
            const QByteArray pathText = text(path);
            qCDebug(lcPlaylistUtil, "Found tmp playlist file: '%s'.", pathText.constData());

            const Playlist playlist = validatePlaylistXml(path);
            if (!playlist.isValid()) {
                qCWarning(lcPlaylistUtil, "Playlist file '%s' is invalid, skipping this file", pathText.constData());
                continue;
            }
            // With force the content check is not run at all, and activated stays false, which
            // ends the loop after one pass.
            const bool complete = force || countMissingContent(entry.fileName(), playlist, pending);
            if (!complete) {
                qCInfo(lcPlaylistUtil, "The content for playlist '%s' is not yet fully available.",
                       pathText.constData());
                continue;
            }
            if (force) {
                qCInfo(lcPlaylistUtil, "Force-activate playlist file");
            } else {
                qCInfo(lcPlaylistUtil, "The content for playlist '%s' is fully available. Activating playlist.",
                       pathText.constData());
                activated = true;
            }

            // Only the file's own name: a folder on the way may carry ".tmp" too.
            QString liveName = entry.fileName();
            liveName.remove(QLatin1String(".tmp"));
            const QString target = entry.dir().filePath(liveName);
            // A failed rename ends the whole run at once; files renamed before it stay live. What
            // is found at the target only selects the message.
            if (!renameOver(path, target)) {
                if (existsNoFollow(target))
                    qCCritical(lcPlaylistUtil, "Could not remove playlist file while overwriting ('%s' to '%s')!",
                               pathText.constData(), text(target).constData());
                else
                    qCCritical(lcPlaylistUtil, "Renaming playlist failed ('%s' to '%s')!", pathText.constData(),
                               text(target).constData());
                return false;
            }
        }

        if (!activated)
            return true;
        qCDebug(lcPlaylistUtil,
                "At least one playlist has been activated in this check. Retrying to activate remaining tmp "
                "playlists - if any.");
    }
    return true;
}

bool PlaylistUtil::setActivePlaylistFiles(quint32 screenCount)
{
    QMutexLocker lock(&activationMutex());
    const QString dirPath = playlistDir();
    const QStringList entries = QDir(dirPath).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    qCDebug(lcPlaylistUtil, "Setting active playlist files for %u screen(s).", screenCount);

    const QString prefix = QStringLiteral("default-");
    const QString suffix = QStringLiteral(".xml");
    const QString parkedSuffix = QStringLiteral(".inactive");
    for (const QString &entry : entries) {
        // No separator is added, so the path from playlistDir() has to end in one.
        const QString entryPath = dirPath + entry;

        // A parked copy of screen i starts with exactly the live name of
        // screen i, "default-<i>.xml". Only one i can fit, so it is read from
        // the name instead of trying every screen up to the count.
        if (entry.startsWith(prefix) && entry.endsWith(parkedSuffix)) {
            // In default-2.xml.inactive the prefix takes 8 characters and .xml is found at 9, so
            // the one character between is read as screen 2. Without .xml the index is -1 and
            // screen becomes 0, which the range check drops.
            const int end = entry.indexOf(suffix, prefix.size());
            bool isNumber = false;
            const quint32 screen = end > 0 ? entry.mid(prefix.size(), end - prefix.size()).toUInt(&isNumber) : 0;
            if (isNumber && screen >= 1 && screen <= screenCount) {
                const QString live =
                    QString::fromStdString(paths::getDefaultPlaylistFile(static_cast<qint32>(screen)));
                // toUInt() also accepts spellings such as 02, which differ from the live name;
                // this comparison leaves such files alone.
                if (entry.startsWith(QFileInfo(live).fileName())) {
                    // An existing live file wins and the parked copy is deleted. The same happens
                    // to further parked copies of a screen once the first one listed has been
                    // restored.
                    if (QFile::exists(live))
                        QFile::remove(entryPath);
                    else
                        QFile::rename(entryPath, live);
                }
            }
        }

        if (entry.startsWith(prefix) && entry.endsWith(suffix)) {
            // default-3.xml gives 3 and is parked when the count is 2; default-x.xml has no
            // number, gives 0 and stays.
            const quint32 screen = static_cast<quint32>(
                entry.mid(prefix.size(), entry.size() - prefix.size() - suffix.size()).toInt());
            // The lower bound matters for a count of 0, which would otherwise park screen 1. An
            // older parked copy of the same name is replaced.
            if (screen >= 2 && screen > screenCount)
                renameOver(entryPath, entryPath + parkedSuffix);
        }
    }
    return true;
}

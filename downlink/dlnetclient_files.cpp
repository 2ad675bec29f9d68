// The agent's file fetching: playlists, content, data, importer and thumbnail
// files from the server into their folders, each confirmed on its own, and the
// clean-up of the media files the server no longer needs.
#include "downlink/dlnetclient.h"

#include "archive/zipcommon.h"
#include "base/paths.h"
#include "localdb/statswriter.h"
#include "netclient/filedownloader.h"
#include "playlist/playlistutil.h"
#include "runtime/logger.h"
#include "runtime/spotfileid.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "stores/anmmessage.h"
#include "stores/anmwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

using filestate::FileState;

namespace {

// The largest number of names offered to the server in one checkFilesToDelete call. With 250
// candidates, doCleanupV2 makes three calls, of 100, 100 and 50 names.
constexpr int cleanupBatchSize = 100;
// The download notification: the agent's module, a failed download, error.
constexpr qint32 downloadModule = 2;
constexpr qint32 downloadEvent = 1;

// Gates the per-item info lines: they appear from log level 3 upwards. The level is asked anew
// each time, so a change takes effect in the middle of a run.
bool verboseInfo()
{
    return Logger::level() > 2;
}

QString qPath(const std::string &path)
{
    return QString::fromStdString(path);
}

// A name from the server, the way the box's folders read it: back-slashes are
// separators.
QString slashed(const QString &name)
{
    // QString::replace works in place, so it runs on a copy and the caller's name stays as the
    // server sent it.
    return QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Expects a path that went through QDir::cleanPath, which folds inner ".." parts away and leaves
// only leading ones. That is why looking at the start is enough: "a/../../b" arrives as "../b" and
// is caught, while a folder called "..x" is accepted.
bool leadsOutside(const QString &cleaned)
{
    return QDir::isAbsolutePath(cleaned) || cleaned == QLatin1String("..")
        || cleaned.startsWith(QLatin1String("../"));
}

// One plain name: no folder part, not a reference to a folder itself.
bool isPlainName(const QString &name)
{
    // Both kinds of separator are refused because the name is tested raw, before any back-slash is
    // turned. "." and ".." hold no separator and need their own test.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// The item's place below its base folder ("sub/dir/name" or "name"), the
// form the clean-up table keys on; false when the server's folder or name
// would lead anywhere else. The tests run on the cleaned names, so "a/../.."
// is refused as well as "..".
bool itemPlace(const TNS__DownloadItem &item, QString &place)
{
    const QString fileName = item.remoteFilename();
    // Only the folder part may have several levels. The file name must be plain, so the joined
    // place cannot climb out through its last part.
    if (!isPlainName(fileName))
        return false;
    const QString subDir = slashed(item.remoteSubDir());
    if (subDir.isEmpty()) {
        place = fileName;
        return true;
    }
    // Tested after slashed(), so a folder sent as "\media" has become "/media" and is refused too.
    if (subDir.startsWith(QLatin1Char('/')))
        return false;
    const QString cleaned = QDir::cleanPath(subDir);
    if (leadsOutside(cleaned))
        return false;
    // cleanPath answers "." for a folder that folds away, such as "a/..", and the file then lies
    // directly in the base folder. Otherwise "sub\dir\" with "x.jpg" gives "sub/dir/x.jpg".
    // Different spellings of one folder thus end in the same key for the clean-up table.
    place = cleaned == QLatin1String(".") ? fileName : cleaned + QLatin1Char('/') + fileName;
    return true;
}

// The file a playlist item ends up as. The path is built from the screen or SGID number and takes
// no text from the server, which is why playlists do not go through itemPlace().
QString liveName(const TNS__DownloadItem &item)
{
    if (item.isDefaultPlaylist())
        return qPath(paths::getDefaultPlaylistFile(static_cast<qint32>(item.screenNo())));
    return qPath(paths::getPlaylistFile(std::to_string(item.sGID())));
}

// Removes the folder's entries named "<base>.<anything>": the base is taken
// as it stands (a literal prefix, never a pattern), and an empty base removes
// nothing.
void removeSiblings(const QString &folder, const QString &base, const char *line)
{
    // With an empty base the prefix would be just ".", which matches every hidden dot file in the
    // folder.
    if (base.isEmpty())
        return;
    // The dot belongs to the prefix so that a longer number is not hit: base "12" matches "12.jpg"
    // and "12.png" but not "123.jpg".
    const QString prefix = base + QLatin1Char('.');
    // The list is complete before the first removal, so deleting cannot disturb the iteration.
    // Only files are listed; a folder named "<base>.<anything>" stays.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(prefix))
            continue;
        if (verboseInfo())
            qCInfo(lcDlNetClient, line, qUtf8Printable(entry.filePath()));
        QFile::remove(entry.filePath());
    }
}

// Creates the parent folders of the file, not the path itself. mkpath also succeeds when the
// folder exists already, so it can be called for every item.
bool makeFolderFor(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

} // namespace

// Returns before any text is converted when the level is too low, so callers can call it for each
// item without a check of their own.
void DLNetClient::logDownloadItem(const TNS__DownloadItem &item)
{
    if (!verboseInfo())
        return;
    qCInfo(lcDlNetClient, "File %lld: '%s' -> '%s/%s' SGID: %d, Screen %d, CRC=%u",
           static_cast<long long>(item.fileID()), qUtf8Printable(item.uRL()), qUtf8Printable(item.remoteSubDir()),
           qUtf8Printable(item.remoteFilename()), item.sGID(), static_cast<int>(item.screenNo()), item.cRC());
}

void DLNetClient::confirmDownload(const TNS__DownloadItem &item, FileState status)
{
    qCDebug(lcDlNetClient, "DLNetClient::confirmDownload(%lld):%d", static_cast<long long>(item.fileID()),
            int(status));
    // Active: downloads are switched off for now; nothing failed.
    if (status != FileState::Active) {
        // The notification is written locally before the server is called, so it exists even when
        // the confirmation does not get through. The file id is both its event parameter and its
        // table id.
        AnmMessage message(downloadModule, downloadEvent, 0);
        message.setEventParameter(QString::number(item.fileID()));
        message.setEventValues(QStringLiteral("FileName=") + item.remoteFilename());
        message.setTableId(item.fileID());
        // Finished writes the notification as handled; any other status that gets here writes it
        // as open.
        message.setHandled(status == FileState::Finished);
        AnmWriter::instance()->writeMessage(message);
    }
    TNS__CommitFileWithStatus request;
    request.setABoxId(boxId());
    request.setAFileID(item.fileID());
    // The status travels as its bare number, so FileState and TNS__HeFileStatus must keep the same
    // numbering. A value added to or moved in one of them has to be matched in the other.
    request.setAStatusNR(TNS__HeFileStatus(TNS__HeFileStatus::Type(int(status))));
    request.setVerification(buildVerification());
    proxy()->commitFileWithStatus(request);
    // Replaces the fault state of the call before it. After a fetch with confirmed items,
    // lastCallFaulted() therefore speaks of the last confirmation and no longer of the list call.
    noteCall();
}

// Purely diagnostic: the outcome goes to the log only and changes neither the item's status nor
// whether the playlist goes live.
void DLNetClient::updateContentFileAccess(const QString &path)
{
    qCDebug(lcDlNetClient, "DLNetClient::updateContentFileAccess()");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCCritical(lcDlNetClient, "File '%s' cannot be opened.", qUtf8Printable(path));
        return;
    }
    QXmlStreamReader reader(&file);
    // atEnd() also turns true on a parse error, so the loop ends on a malformed file as well;
    // hasError() then tells the two endings apart.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        qCCritical(lcDlNetClient, "Error reading file: %s", qUtf8Printable(reader.errorString()));
}

bool DLNetClient::fetchPlaylists()
{
    qCDebug(lcDlNetClient, "DLNetClient::fetchPlaylists()");
    TNS__GetXMLPlaylists request;
    request.setABoxId(boxId());
    request.setVerification(buildVerification());
    const QList<TNS__DownloadItem> items = proxy()->getXMLPlaylists(request).getXMLPlaylistsResult().downloadItem();
    // A failed call gives an empty list, which looks just like "nothing to fetch". This check
    // keeps the two apart and has to come before the first confirmDownload(), which overwrites the
    // fault state.
    if (listCallFailed())
        return false;
    if (verboseInfo())
        qCInfo(lcDlNetClient, "Fetching %d playlist files.", int(items.size()));

    // Read once before the loop, so that all playlists of one run are treated alike even if the
    // setting changes meanwhile.
    const bool fullPlaylistOnly = settings()->getBool(FULL_PLAYLIST_ONLY);
    for (const TNS__DownloadItem &item : items) {
        if (item.uRL().isEmpty()) {
            // Without a URL there is nothing to download. For SGID 0 this means that the screen's
            // default playlist is to go; for other items the files are left alone.
            if (item.sGID() == 0) {
                const QString path = qPath(paths::getDefaultPlaylistFile(static_cast<qint32>(item.screenNo())));
                QFile::remove(path);
                if (verboseInfo())
                    qCInfo(lcDlNetClient, "Deleted playlist '%s'", qUtf8Printable(path));
            } else if (verboseInfo()) {
                qCInfo(lcDlNetClient, "Ignoring file '%lld' with empty URL", static_cast<long long>(item.fileID()));
            }
            // Confirmed as Finished in both cases, since no download is outstanding for the item.
            confirmDownload(item, FileState::Finished);
            continue;
        }
        logDownloadItem(item);
        const QString live = liveName(item);
        // Staging beside the live file keeps both in one folder, so going live is a rename and not
        // a copy, and a broken download never touches the live playlist.
        const QString staged = live + QStringLiteral(".tmp");
        // An activation must not take a playlist that is still being written
        // or checked.
        QMutexLocker locker(&PlaylistUtil::activationMutex());
        makeFolderFor(staged);
        FileState status = downloader()->download(item.uRL(), staged, item.cRC());
        // A file can arrive complete and still be no usable playlist. Turning the status into
        // Error here, before the confirmation, both tells the server and keeps the file from going
        // live below.
        if (status == FileState::Finished && !PlaylistUtil::isValidPlaylist(staged))
            status = FileState::Error;
        confirmDownload(item, status);
        // Has to run before the move, while the file still has its staged name.
        if (item.isDefaultPlaylist())
            updateContentFileAccess(staged);
        // With FULL_PLAYLIST_ONLY on, the staged file stays where it is for the later activation.
        if (status != FileState::Finished || fullPlaylistOnly)
            continue;
        // QFile::rename does not overwrite, so the live file must go first. No live file counts as
        // removed, which is the case for a playlist's first download. If the removal fails, the
        // rename is not tried and the staged file remains.
        const bool removed = !QFileInfo::exists(live) || QFile::remove(live);
        if (removed && QFileInfo::exists(staged) && QFile::rename(staged, live)) {
            if (verboseInfo())
                qCInfo(lcDlNetClient, "fetchPlaylists: Moved '%s' to '%s'", qUtf8Printable(staged),
                       qUtf8Printable(live));
        } else {
            qCCritical(lcDlNetClient, "fetchPlaylists: Failed to move '%s' to '%s'", qUtf8Printable(staged),
                       qUtf8Printable(live));
        }
    }
    // Failed items do not change the answer; each was reported through its own confirmation.
    return true;
}

void DLNetClient::fetchFiles(const QList<TNS__DownloadItem> &items, const QString &baseDir, const char *infoLine,
                             bool infoAlways, const char *missingNameLine, const FileHandler &handle)
{
    // infoLine is used as a format and must hold one %d for the count; missingNameLine likewise
    // needs one %lld for the file id.
    if (infoAlways || verboseInfo())
        qCInfo(lcDlNetClient, infoLine, int(items.size()));
    for (const TNS__DownloadItem &item : items) {
        // Skipped without a confirmation, unlike in fetchPlaylists().
        if (item.uRL().isEmpty())
            continue;
        logDownloadItem(item);
        QString place;
        if (!itemPlace(item, place)) {
            qCWarning(lcDlNetClient, missingNameLine, static_cast<long long>(item.fileID()));
            // Only refused items are confirmed here. For the others the confirmation is up to
            // handle, so a new handler must call confirmDownload() itself.
            confirmDownload(item, FileState::Error);
            continue;
        }
        // A plain join: baseDir has to end with a separator, because place never starts with one.
        const QString target = baseDir + place;
        makeFolderFor(target);
        handle(item, place, target);
    }
}

bool DLNetClient::fetchContentFiles()
{
    qCDebug(lcDlNetClient, "DLNetClient::fetchContentFiles()");
    TNS__GetContentfiles request;
    request.setABoxId(boxId());
    request.setVerification(buildVerification());
    const QList<TNS__DownloadItem> items = proxy()->getContentfiles(request).getContentfilesResult().downloadItem();
    if (listCallFailed())
        return false;
    fetchFiles(items, qPath(paths::getMediaBaseDir()), "Fetching %d content files.", true,
               "RemoteFilename is missing for File %lld",
               [this](const TNS__DownloadItem &item, const QString &place, const QString &target) {
                   const FileState status = downloader()->download(item.uRL(), target, item.cRC());
                   // Extraction and the clean-up table entry are for complete files only; after a
                   // failed download the table is left as it was.
                   if (status == FileState::Finished) {
                       // The extraction reads the same letter case as the
                       // clean-up that removes its folder.
                       if (item.remoteFilename().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)
                           && !zipcommon::unzipContentFile(item.remoteFilename(), false))
                           qCWarning(lcDlNetClient, "Could not extract '%s'", qUtf8Printable(target));
                       StatsWriter::instance()->touchFile(place, 0);
                   }
                   // Reports the download's own status. An archive that could not be extracted is
                   // only logged and is still confirmed as Finished.
                   confirmDownload(item, status);
               });
    return true;
}

bool DLNetClient::fetchDatafiles()
{
    qCDebug(lcDlNetClient, "DLNetClient::fetchDatafiles()");
    TNS__GetDatafiles request;
    request.setABoxId(boxId());
    request.setVerification(buildVerification());
    const QList<TNS__DownloadItem> items = proxy()->getDatafiles(request).getDatafilesResult().downloadItem();
    if (listCallFailed())
        return false;
    fetchFiles(items, qPath(paths::getMediaBaseDir()), "Fetching %d data files.", true,
               "RemoteFilename is missing for file %lld",
               [this](const TNS__DownloadItem &item, const QString &place, const QString &target) {
                   // The download runs first, as the argument, and its result is what gets
                   // confirmed. Data files are neither checked nor extracted.
                   confirmDownload(item, downloader()->download(item.uRL(), target, item.cRC()));
                   StatsWriter::instance()->touchFile(place, 0);
               });
    return true;
}

bool DLNetClient::fetchThumbnailFiles()
{
    qCDebug(lcDlNetClient, "DLNetClient::fetchThumbnailFiles()");
    TNS__GetThumbnailFiles request;
    request.setABoxId(boxId());
    request.setVerification(buildVerification());
    const QList<TNS__DownloadItem> items =
            proxy()->getThumbnailFiles(request).getThumbnailFilesResult().downloadItem();
    if (listCallFailed())
        return false;
    fetchFiles(items, qPath(paths::getThumbnailsDir()), "Fetching %d thumbnail files.", true,
               "RemoteFilename is missing for file %lld",
               [this](const TNS__DownloadItem &item, const QString &, const QString &target) {
                   // A new thumbnail of a spot replaces the earlier one, whatever its type.
                   const QString name = item.remoteFilename();
                   // Must come before the download: the new file carries the same prefix and would
                   // be removed with the others. The base ends at the first dot, so "123.png"
                   // clears "123.jpg" and an older "123.png". A name without a dot is taken whole.
                   // Only the target's own folder is searched.
                   removeSiblings(QFileInfo(target).absolutePath(), name.left(name.indexOf(QLatin1Char('.'))),
                                  "Removing previously downloaded thumbnail '%s'");
                   confirmDownload(item, downloader()->download(item.uRL(), target, item.cRC()));
               });
    return true;
}

bool DLNetClient::fetchImporterFiles()
{
    qCDebug(lcDlNetClient, "DLNetClient::fetchImporterFiles()");
    TNS__GetImporterFiles request;
    request.setABoxId(boxId());
    const QList<TNS__DownloadItem> items = proxy()->getImporterFiles(request).getImporterFilesResult().downloadItem();
    if (listCallFailed())
        return false;
    // The count is logged only at the verbose level here. The handler ignores the place, as
    // importer files get no entry through touchFile().
    fetchFiles(items, qPath(paths::getMediaBaseDir()), "Fetching %d importer files.", false,
               "RemoteFilename is missing for file %lld",
               [this](const TNS__DownloadItem &item, const QString &, const QString &target) {
                   confirmDownload(item, downloader()->download(item.uRL(), target, item.cRC()));
               });
    return true;
}

bool DLNetClient::doCleanupV2(int kind, const QStringList &oldFiles)
{
    qCDebug(lcDlNetClient, "doCleanupV2");
    // Any kind other than 0 is treated as the media folder.
    const bool content = kind == 0;
    const QString folder = qPath(content ? paths::getMediaBaseDir() : paths::getMediaDir());
    const QString fileType = content ? QStringLiteral("content") : QStringLiteral("media");
    // The setting is a list of exact file names separated by semicolons. Spaces and letter case
    // count, and wildcards have no effect.
    const QStringList excludedList = settings()->getString(CLEANUP_EXCLUDE).split(QLatin1Char(';'));
    const QSet<QString> excluded(excludedList.cbegin(), excludedList.cend());
    const QSet<QString> old(oldFiles.cbegin(), oldFiles.cend());

    QList<QStringList> batches;
    QStringList batch;
    // Only files directly in the folder are candidates; subfolders are not searched. All batches
    // are built from this one listing before anything is deleted.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // Compared by bare name, so oldFiles must hold names without a folder part. A file missing
        // from it is kept.
        if (!old.contains(name)) {
            qCDebug(lcDlNetClient, "File '%s' is not old enough. skipping.", qUtf8Printable(name));
            continue;
        }
        if (excluded.contains(name)) {
            qCDebug(lcDlNetClient, "File '%s' is on exclude list. skipping.", qUtf8Printable(name));
            continue;
        }
        batch.append(name);
        if (batch.size() == cleanupBatchSize) {
            batches.append(batch);
            batch.clear();
        }
    }
    // The last, partly filled batch; without this, up to 99 names would never be offered.
    if (!batch.isEmpty())
        batches.append(batch);

    const QString thumbnails = qPath(paths::getThumbnailsDir());
    for (const QStringList &names : qAsConst(batches)) {
        TNS__ArrayOfString offered;
        offered.setString(names);
        TNS__CheckFilesToDelete request;
        request.setBoxId(boxId());
        request.setFileType(fileType);
        request.setFilesToCheck(offered);
        // A failed call gives an empty list, so nothing of that batch is deleted, and the loop
        // goes on with the next one.
        const QStringList granted = proxy()->checkFilesToDelete(request).checkFilesToDeleteResult().string();
        noteCall();
        // The server only lets go of what it was offered: any other name passed neither the age test
        // nor CLEANUP_EXCLUDE.
        const QSet<QString> offeredNames(names.cbegin(), names.cend());
        for (const QString &name : granted) {
            if (!offeredNames.contains(name)) {
                qCWarning(lcDlNetClient, "CleanupV2: Not removing '%s': it was not offered", qUtf8Printable(name));
                continue;
            }
            // A name that is not one file of this folder is not the server's to delete.
            if (!isPlainName(name))
                continue;
            const QString path = folder + name;
            // The file may have gone since the listing. Its thumbnails and extracted folder are
            // then left alone too.
            if (!QFileInfo::exists(path)) {
                qCDebug(lcDlNetClient, "CleanupV2: Could not find file '%s' to delete", qUtf8Printable(path));
                continue;
            }
            qCInfo(lcDlNetClient, "CleanupV2: Removing file '%s'", qUtf8Printable(path));
            QFile::remove(path);
            // Thumbnails and extracted folders belong to content files only, so media files are
            // done here.
            if (!content)
                continue;
            const qint32 spotFileId = spotFileIdFromName(name);
            // 0 stands for a name that yields no spot file id; it must not be used as a thumbnail
            // prefix.
            if (spotFileId != 0) {
                removeSiblings(thumbnails, QString::number(spotFileId), "CleanupV2: Removing thumbnail '%s'");
            } else if (verboseInfo()) {
                qCInfo(lcDlNetClient,
                       "CleanupV2: Cannot remove thumbnail that belongs to content file '%s' invalid spot file id.",
                       qUtf8Printable(name));
            }
            // The extraction took the name in any letter case.
            if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) && !zipcommon::unzipContentFile(name, true))
                qCWarning(lcDlNetClient, "Could not remove the extracted folder of '%s'", qUtf8Printable(name));
        }
    }
    return true;
}

#pragma once

#include "downlink/boxstatus.h"
#include "headendtypes.h"
#include "netclient/filestate.h"
#include "netclient/headendclient.h"

#include <QList>
#include <QLoggingCategory>
#include <QStringList>

#include <functional>

class Config;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcDlNetClient)

// The agent's client of the Headend service: one synchronous method per
// server operation the agent uses. A failed call answers the operation's
// default (false, 0, a null text, an empty list) and never throws;
// lastCallFaulted() tells such a default from a real answer. The callers
// decide on repetition. Created, used and destroyed on one thread (the worker
// thread shares one; each download task has its own).
class DLNetClient : public HeadendClient
{
    Q_OBJECT

public:
    DLNetClient(const QString &endpoint, Config *settings, QObject *parent = nullptr);

    // Whether the last call ended in a fault or a transport error; a call
    // that was answered clears it.
    bool lastCallFaulted() const { return m_lastCallFaulted; }

    // The downloader built from the settings; the synchronisations that
    // fetch files use it on the client's thread.
    using HeadendClient::downloader;

    // The signed time stamp the server checks on the download operations and
    // confirmations; both children stay nil until the box's key is verified.
    static TNS__ClientVerification buildVerification();

    // Status, notifications, screenshot, reboot.

    // CheckStatusResult; logs nothing beyond its debug line (the main loop
    // reports failures). Hides the base's logging check.
    bool checkStatus();
    bool sendBoxQuickStatus(const QMap<QString, ToolInfo> &tools);
    // The server's date-time text; null after a fault.
    QString sendBoxStatus(const BoxStatus &status);
    // The server's date-time text; null after a fault or a reported error.
    QString getServerTime();
    // Sends the next batch of stored notifications; true when more wait.
    bool sendAnmMessages();
    bool sendBrokenConfigAnmMessage();
    bool sendScreenStatus(const TNS__ArrayOfScreenStatus &statuses);
    bool sendScreenshot();
    bool confirmReboot();
    bool commitSupportedFeatures(const QStringList &features);

    // Files for the display controller and the playlist model. Each file is
    // replaced whole (written beside it and renamed), and a failed call
    // leaves the previous files and settings as they are.

    // One play-time list per screen; false when a list could not be written
    // or a call failed.
    bool getPlayTimes();
    // holidays.json; false when it could not be written or the call failed.
    bool getHolidays();
    // The screen command files and screen-control types; false (and nothing
    // changed) when the call failed.
    bool fetchScreenConfigs();

    // Log upload.

    // Sends the next part of the tool's daily log files (logDir ends with a
    // separator) from where the server has them, and deletes daily files
    // older than maxAgeDays. True when more lines wait.
    bool sendLogs(const QString &tool, const QString &logDir, int maxAgeDays, bool sendWhenUnknown,
                  int defaultLevel);
    // Sends at most 500 lines of the day's file after fromRow; true when the
    // file holds more.
    bool sendLogsHelper(const QString &tool, const QString &logDir, const QString &date, int level, int fromRow);

    // Statistics: each takes rows from the statistics store (marking them as
    // being sent), sends them and confirms them only when the server took them.

    // True when the heartbeats were accepted or there were none.
    bool sendPlayerHeartbeats();
    // False when the server refused at least one day.
    bool sendSpotStatistics();
    // True when more unsent play times wait than this call carried.
    bool sendSpotPlaytimes();
    // The day's ("yyyyMMdd") records of the command ("select"); true when
    // there were some and they were sent.
    bool uploadCsv(const QString &date, const QString &command);

    // Action list, settings, box id, user-defined content.

    QList<TNS__ActionItem> getActionListV2();
    void commitActionListItem(quint32 actionNr, quint32 token);
    quint32 getNumberOfScreens();
    TNS__ConfigurationData getConfigurationSettingsList();
    // False when the server refused the transfer or the call failed, so the
    // caller keeps its changes for the next run.
    bool CommitConfigurationSettingsList(const QString &maxDate);
    // Sends every row from the query's current one on (columns: key, label,
    // value, defaultvalue, minvalue, maxvalue, type, editmode, description,
    // lastmodifieddate, source, sectionKey, sectionName, moduleKey, ...) and
    // releases the query. False when the server refused or the call failed.
    bool SetConfigurationSettings(QSqlQuery &rows);
    QString getPendingBoxID();
    bool commitPendingBoxId(const QString &boxId, const QString &pendingBoxId);
    bool commitPendingBoxIdTransfer(const QString &pendingBoxId);
    TNS__UdcChangedData getUdcChangedData(const QList<qint32> &viewResultIds, const QString &lastCategory,
                                          const QString &lastElement, const QString &lastViewResult);
    QList<TNS__UdcCategory> getUdcCategories(const QList<qint32> &categoryIds);
    QList<TNS__UdcElement> getUdcElements(const QStringList &elementGuids);
    bool commitUdcChange(const QString &createDate);

    // File fetching and clean-up. Each fetch asks the server for its list and
    // downloads every item, confirming each to the server on its own; a failed
    // item is reported with its status and comes again with the next list.
    // True when the server answered the list call without a fault: the action
    // that asked for them is done once the list was worked through. Names from the server are kept below their folder:
    // an item whose folder or name is absolute, climbs out ("..") or (the
    // name) holds a separator is confirmed with Error and writes nothing.

    // Playlists into the playlist folder, staged under "<name>.tmp"; the
    // activation makes them live once their media are present (or at once
    // when FULL_PLAYLIST_ONLY is off). Holds the playlist activation mutex
    // for each item.
    bool fetchPlaylists();
    // Content, data and importer files into the media base folder, thumbnails
    // into the thumbnail folder.
    bool fetchContentFiles();
    bool fetchDatafiles();
    bool fetchThumbnailFiles();
    bool fetchImporterFiles();
    // Reports one item's outcome to the server and keeps the download
    // notification of the file open until a finished download closes it.
    void confirmDownload(const TNS__DownloadItem &item, filestate::FileState status);
    // Offers the old files among the folder's files (kind 0: the media base
    // folder, "content"; 1: its "media" folder, "media") to the server in
    // batches of 100 and deletes those the server lets go, with the
    // thumbnails and extracted folders that belong to them. Always true.
    bool doCleanupV2(int kind, const QStringList &oldFiles);
    // Reads the staged playlist through as XML and logs what cannot be read.
    void updateContentFileAccess(const QString &path);
    static void logDownloadItem(const TNS__DownloadItem &item);

private:
    // Downloads one item (with its place below the base folder and the full
    // target) and confirms it.
    using FileHandler = std::function<void(const TNS__DownloadItem &item, const QString &place, const QString &target)>;
    // The pattern of the four file fetchers: items without URL are skipped,
    // an item without a plain name or with a folder leading outside is
    // confirmed with Error, the others go to handle.
    void fetchFiles(const QList<TNS__DownloadItem> &items, const QString &baseDir, const char *infoLine,
                    bool infoAlways, const char *missingNameLine, const FileHandler &handle);

    // Called after each proxy call. The proxy itself logs an operation's faults, once each time
    // it goes from answered to faulted.
    void noteCall();
    // noteCall for the list call of a fetch action; true when the call failed.
    bool listCallFailed();

    bool m_lastCallFaulted = false;
};

// Sends a mail through the server's mail service (HTTPS and SERVER of the
// agent's settings): a prepared mail item with recipient, subject and body
// filled in. The session id both calls carry is the setting MAIL_SESSION_ID;
// without one in its GUID form nothing is sent. True when the mail went out
// without a fault. Any thread; blocks for both calls on a client of its own.
bool sendServerMail(const QString &recipient, const QString &subject, const QString &body);

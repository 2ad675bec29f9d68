#include "downlink/actionlistworker.h"

#include "downlink/actiontype.h"
#include "downlink/cleanuputil.h"
#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/hectask.h"
#include "downlink/programexit.h"
#include "downlink/udcutil.h"
#include "misc/reboot.h"
#include "misc/toolqueries.h"
#include "playlist/playlistutil.h"
#include "runtime/logger.h"
#include "settings/settingkeys.h"
#include "system/displays.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcActionList, "worker.actionlist")

namespace {

constexpr int playlistCheckSoonMs = 2000;
constexpr int playlistCheckIdleMs = 600000;
constexpr int playlistCheckRetryMs = 30000;

bool settingsWritable()
{
    DownlinkConfig *config = DownlinkConfig::instance();
    // This thread's own probe of the store.
    config->open();
    return config->isWritable();
}

bool downloadsBlocked()
{
    return DownlinkConfig::instance()->getDownloadLimit() < 0;
}

} // namespace

ActionListWorker::ActionListWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, true), m_playlistCheckTimer(this)
{
    m_playlistCheckTimer.setSingleShot(true);
    connect(&m_playlistCheckTimer, &QTimer::timeout, this, &ActionListWorker::checkPlaylists);
    // Armed whatever the poll's interval: with the poll switched off (0 or less) staged playlists
    // still go live once their media are there, and the screens still follow the server.
    m_playlistCheckTimer.start(playlistCheckSoonMs);
}

void ActionListWorker::run()
{
    qCDebug(lcActionList, "DL: check action list");
    if (m_firstRun)
        refreshUdc();
    const QList<TNS__ActionItem> items = client()->getActionListV2();
    for (const TNS__ActionItem &item : items) {
        qCInfo(lcActionList, "Requested Action: %d", int(item.action()));
        handle(item);
    }
    m_firstRun = false;
}

void ActionListWorker::commit(const TNS__ActionItem &item)
{
    client()->commitActionListItem(item.action(), quint32(item.token()));
}

void ActionListWorker::startPlaylistCheck()
{
    m_playlistCheckTimer.start(playlistCheckSoonMs);
}

void ActionListWorker::handle(const TNS__ActionItem &item)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    switch (item.action()) {
    case UdcChanged:
        handleUdcChanged(item);
        return;
    case ConfigurationSettings:
        if (settingsWritable())
            handleConfigurationSettings(item);
        return;
    case Screenshot:
        client()->sendScreenshot();
        commit(item);
        return;
    case Reboot: {
        // Without a display of its own (a service) the box still has its
        // first player.
        const int displays = std::max(1, SystemSpecific::getDisplayCount());
        if (anyPlayerInSecureSpotMode(displays)) {
            qCInfo(lcActionList, "Postponing reboot action list entry due to secure spot mode");
            return;
        }
        commit(item);
        client()->confirmReboot();
        rebootUnlessDelayed();
        requestProgramExit(0);
        return;
    }
    case Cleanup:
        if (config->getBool(CLEANUP_ENABLED))
            CleanupUtil::cleanupUnusedFiles(client());
        else
            qCInfo(lcActionList, "Won't cleanup - disabled via config setting");
        commit(item);
        return;
    case Playlists:
        if (downloadsBlocked()) {
            qCInfo(lcActionList, "Won't download new playlists due to download limit");
            return;
        }
        if (client()->fetchPlaylists())
            commit(item);
        startPlaylistCheck();
        return;
    case ContentFiles:
        startDownloadTask(item, "Won't download new content files due to download limit");
        return;
    case DataFiles:
        startDownloadTask(item, "Won't download new data files due to download limit");
        return;
    case ImporterFiles:
        if (client()->fetchImporterFiles())
            commit(item);
        startPlaylistCheck();
        return;
    case ForceStatus:
        emit forceSendStatus();
        commit(item);
        return;
    case BoxIdChange:
        handleBoxIdChange(item);
        return;
    case ThumbnailFiles:
        startDownloadTask(item, "Won't download new thumbnail files due to download limit");
        return;
    case ScreenConfigs:
        if (!settingsWritable())
            return;
        if (client()->fetchScreenConfigs())
            commit(item);
        return;
    default:
        if (Logger::level() > 2)
            qCInfo(lcActionList, "Ignoring unexpected action list entry '%d'", int(item.action()));
        return;
    }
}

void ActionListWorker::startDownloadTask(const TNS__ActionItem &item, const char *blockedLine)
{
    if (downloadsBlocked()) {
        qCInfo(lcActionList, "%s", blockedLine);
        return;
    }
    const auto type = ActionType(item.action());
    QPointer<ActionListWorker> worker(this);
    // Runs on the task's thread: the worker's client belongs to the worker's
    // thread, so the task talks to the server through a client of its own.
    new HECTask(nullptr, type, [item, type, worker] {
        auto client = std::make_unique<DLNetClient>(CommunicationUtil::getServiceUrl(), DownlinkConfig::instance());
        bool listed = false;
        if (type == ContentFiles)
            listed = client->fetchContentFiles();
        else if (type == DataFiles)
            listed = client->fetchDatafiles();
        else
            listed = client->fetchThumbnailFiles();
        // A list the server did not give stays unconfirmed: the server sends the entry again.
        if (listed)
            client->commitActionListItem(item.action(), quint32(item.token()));
        // The timer belongs to the worker's thread.
        if (type != ThumbnailFiles && worker) {
            ActionListWorker *target = worker.data();
            QMetaObject::invokeMethod(target, [target] { target->startPlaylistCheck(); }, Qt::QueuedConnection);
        }
    });
}

void ActionListWorker::checkPlaylists()
{
    if (!client())
        setClient(new DLNetClient(CommunicationUtil::getServiceUrl(), DownlinkConfig::instance(), this));
    DownlinkConfig *config = DownlinkConfig::instance();
    bool activated = true;
    if (config->getBool(FULL_PLAYLIST_ONLY))
        activated = PlaylistUtil::activateTempPlaylists(false);
    const quint32 screens = client()->getNumberOfScreens();
    if (screens > 0 && screens <= quint32(std::numeric_limits<qint32>::max())) {
        PlaylistUtil::setActivePlaylistFiles(screens);
        // The display controller reads the server's screen count.
        config->setValue(QStringLiteral("ScreenController"), NR_OF_SCREENS, int(screens));
        config->save();
    } else if (!client()->lastCallFaulted()) {
        // A faulted call was logged when it began to fail; this is an answer that names no screen.
        qCWarning(lcActionList, "Failed to get valid number of screens from server.");
    }
    m_playlistCheckTimer.start(activated ? playlistCheckIdleMs : playlistCheckRetryMs);
}

// The user-defined content and settings duties. Until they are connected the
// entries stay unconfirmed, so the server keeps them until the box can carry
// them out.

void ActionListWorker::refreshUdc()
{
    UDCUtil::triggerRefresh(client());
}

void ActionListWorker::handleUdcChanged(const TNS__ActionItem &item)
{
    const bool ok = UDCUtil::getChangedData(client());
    qCDebug(lcActionList, "UDCUtil::getChangedData() should be done, return value %d", ok ? 1 : 0);
    if (!ok) {
        qCCritical(lcActionList, "Error occured while getting changed UDC data, not committing action as done.");
        return;
    }
    commit(item);
    refreshUdc();
}

void ActionListWorker::handleConfigurationSettings(const TNS__ActionItem &item)
{
    qCDebug(lcActionList, "ActionListWorker::syncConfigurationSettings");
    // The download confirms the entry itself, once the settings are stored
    // and the server took the transfer.
    CommunicationUtil::downloadConfigSettings(client(), false, quint32(item.token()));
    CommunicationUtil::uploadConfigSettings(client());
}

void ActionListWorker::handleBoxIdChange(const TNS__ActionItem &item)
{
    // Confirmed first: the change ends the program.
    commit(item);
    CommunicationUtil::changeBoxId(client());
}

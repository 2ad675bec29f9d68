/*
 * Keeps the box's status values ready for display and turns memory, disk and uptime figures into
 * texts. A PlayerInfoRetriever on a thread of its own gathers the values: refreshData and
 * refreshOnlineStatus send it a request, its change signals write the members on this object's
 * thread, and its finished signal is passed on as dataChanged. Memory figures and live tags are
 * not stored but read at each getter call, so their refresh methods just emit a signal.
 */
#include "shell/playerinfo.h"

#include "base/version.h"
#include "misc/hostinfo.h"
#include "playlist/livetag.h"
#include "system/systeminfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPlayerInfo, "dialogs.playerinfo")

namespace {

double fraction(double used, double total)
{
    // A total of 0 is replaced by 1, so 0 of 0 gives 0 and not NaN. Normally 512 of 2048 gives
    // 0.25.
    return used / (total == 0 ? 1 : total);
}

} // namespace

PlayerInfo::PlayerInfo(QObject *parent)
    : QObject(parent)
    , m_retriever(new PlayerInfoRetriever)
{
    // Both types travel between threads in queued signals, RefreshMode with startRetrieval and the
    // list with screensChanged. Qt must know them by name to copy them into an event.
    qRegisterMetaType<PlayerInfoRetriever::RefreshMode>("PlayerInfoRetriever::RefreshMode");
    qRegisterMetaType<QList<int>>("QList<int>");
    PlayerInfoRetriever *r = m_retriever;
    // The context object makes each lambda run on this object's thread, so the members need no
    // lock. Queued events keep their order, so dataChanged follows the values emitted before
    // finished.
    connect(r, &PlayerInfoRetriever::boxIDChanged, this, [this](const QString &v) { m_boxID = v; });
    connect(r, &PlayerInfoRetriever::serverURLChanged, this, [this](const QString &v) { m_serverURL = v; });
    connect(r, &PlayerInfoRetriever::IPChanged, this, [this](const QString &v) { m_IP = v; });
    connect(r, &PlayerInfoRetriever::netmaskChanged, this, [this](const QString &v) { m_netmask = v; });
    connect(r, &PlayerInfoRetriever::DNSChanged, this, [this](const QString &v) { m_DNS = v; });
    connect(r, &PlayerInfoRetriever::gatewayChanged, this, [this](const QString &v) { m_gateway = v; });
    connect(r, &PlayerInfoRetriever::proxyChanged, this, [this](const QString &v) { m_proxy = v; });
    connect(r, &PlayerInfoRetriever::timezoneChanged, this, [this](const QString &v) { m_timezone = v; });
    connect(r, &PlayerInfoRetriever::isOverseerRunningChanged, this, [this](bool v) { m_isOverseerRunning = v; });
    connect(r, &PlayerInfoRetriever::isDownlinkRunningChanged, this, [this](bool v) { m_isDownlinkRunning = v; });
    connect(r, &PlayerInfoRetriever::isOverlayRunningChanged, this, [this](bool v) { m_isOverlayRunning = v; });
    connect(r, &PlayerInfoRetriever::isScreenControllerRunningChanged, this,
            [this](bool v) { m_isScreenControllerRunning = v; });
    connect(r, &PlayerInfoRetriever::isServerRunningChanged, this, [this](bool v) { m_isServerRunning = v; });
    connect(r, &PlayerInfoRetriever::isUpdaterRunningChanged, this, [this](bool v) { m_isUpdaterRunning = v; });
    connect(r, &PlayerInfoRetriever::isOnlineChanged, this, [this](bool v) { m_isOnline = v; });
    connect(r, &PlayerInfoRetriever::hasServerConnectionChanged, this,
            [this](bool v) { m_hasServerConnection = v; });
    connect(r, &PlayerInfoRetriever::cpuUsageChanged, this, [this](double v) { m_cpuUsage = v; });
    connect(r, &PlayerInfoRetriever::screensChanged, this, &PlayerInfo::takeScreens);
    connect(r, &PlayerInfoRetriever::finished, this, &PlayerInfo::dataChanged);
    connect(this, &PlayerInfo::startRetrieval, r, &PlayerInfoRetriever::refresh);
    // Works only because the retriever was created without a parent; an object with a parent
    // cannot change threads. The destructor has to delete it for the same reason.
    r->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("PlayerInfo"));
    m_thread.start(QThread::InheritPriority);
    refreshData();
    refreshTime();
    emit memoryChanged();
    emit liveTagsChanged();
}

PlayerInfo::~PlayerInfo()
{
    // The retriever goes on its own thread, then the thread is joined.
    QMetaObject::invokeMethod(m_retriever, "deleteLater");
    // quit takes effect when the thread is back in its event loop, so wait lasts until a running
    // retrieval returns. Without the wait, m_thread would be destroyed while still running, which
    // Qt treats as fatal.
    m_thread.quit();
    m_thread.wait();
}

PlayerInfo *PlayerInfo::instance()
{
    // Turns null when the object is deleted, so the post routine's delete does nothing if it is
    // already gone.
    static QPointer<PlayerInfo> info;
    if (!info) {
        info = new PlayerInfo;
        // The retriever's thread may be inside a bus call: it must end while
        // the application and the bus still exist, not among the static
        // destructors after main returned.
        qAddPostRoutine([] { delete info.data(); });
    }
    return info;
}

void PlayerInfo::setScreenGroup(const QString &screenGroup)
{
    m_screenGroup = screenGroup;
    emit dataChanged();
}

void PlayerInfo::takeScreens(const QStringList &info, const QStringList &controlTypes, const QList<int> &status,
                             const QStringList &configNames)
{
    // The four lists arrive in one signal and are replaced together, so a reader on this thread
    // does not see old and new ones mixed. No signal is emitted here; dataChanged follows with
    // finished.
    m_screeninfo = info;
    m_screenControlTypes = controlTypes;
    m_screenStatus = status;
    m_screenTypes = configNames;
}

void PlayerInfo::refreshOnlineStatus()
{
    emit startRetrieval(PlayerInfoRetriever::OnlineStatus);
}

void PlayerInfo::refreshData()
{
    emit startRetrieval(PlayerInfoRetriever::Full);
}

void PlayerInfo::refreshTime()
{
    m_playerVersion = QStringLiteral("Version: ") + QString::fromLatin1(ov::systemVersion);
    // Local time, written without an offset.
    m_dateInfo = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    emit timeChanged();
}

void PlayerInfo::refreshMemory()
{
    emit memoryChanged();
}

void PlayerInfo::refreshLiveTags()
{
    emit liveTagsChanged();
}

QStringList PlayerInfo::getLiveTagValues(const QString &key) const
{
    const auto &tags = ov::psdata::liveTagValues();
    // constFind does not insert a missing key. An unknown tag and a tag without values both give
    // an empty list.
    const auto it = tags.constFind(key);
    return it == tags.cend() ? QStringList() : QStringList(it->cbegin(), it->cend());
}

QStringList PlayerInfo::liveTags() const
{
    QStringList keys = ov::psdata::liveTagValues().keys();
    // Sorts by character code, so "B" comes before "a".
    std::sort(keys.begin(), keys.end());
    return keys;
}

double PlayerInfo::usedPhysicalMemoryFraction() const
{
    return fraction(double(getUsedPhysicalMemoryMB()), double(getTotalPhysicalMemoryMB()));
}

double PlayerInfo::usedVirtualMemoryFraction() const
{
    return fraction(double(getUsedVirtualMemoryMB()), double(getTotalVirtualMemoryMB()));
}

double PlayerInfo::usedHardDiskFraction() const
{
    return fraction(double(getUsedDiskSpaceMB()), double(getTotalDiskSpaceMB()));
}

QString PlayerInfo::usedPhysicalMemory() const
{
    return sizeText(getUsedPhysicalMemoryMB());
}

QString PlayerInfo::usedVirtualMemory() const
{
    return sizeText(getUsedVirtualMemoryMB());
}

QString PlayerInfo::usedHardDisk() const
{
    // The disk figure is signed. Without the clamp, -1 would turn into the largest quint64 and
    // show up as a huge number of terabytes.
    return sizeText(quint64(std::max<int64_t>(0, getUsedDiskSpaceMB())));
}

QString PlayerInfo::uptime() const
{
    return uptimeText(SystemSpecific::getUptimeSeconds());
}

QString PlayerInfo::sizeText(quint64 mebibytes)
{
    double value = double(mebibytes);
    QString unit = QStringLiteral("MB");
    // Units change at steps of 1000, not 1024: 999 gives "(999.00 MB)", 1536 gives "(1.54 GB)" and
    // 2500000 gives "(2.50 TB)". Larger values stay in TB.
    if (value >= 1000) {
        value /= 1000;
        unit = QStringLiteral("GB");
        if (value >= 1000) {
            value /= 1000;
            unit = QStringLiteral("TB");
        }
    }
    return QStringLiteral("(%1 %2)").arg(QString::number(value, 'f', 2), unit);
}

QString PlayerInfo::uptimeText(qint64 seconds)
{
    // Hours are not split into days: 93784 seconds are 26 hours with 184 seconds left, giving
    // "Uptime: 26:03:04". Hours below 10 get a leading zero through the first placeholder, and
    // three-digit hours keep all their digits.
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    return QStringLiteral("Uptime: %1%2:%3:%4")
            .arg(hours < 10 ? QStringLiteral("0") : QString())
            .arg(hours)
            .arg(rest / 60, 2, 10, QLatin1Char('0'))
            .arg(rest % 60, 2, 10, QLatin1Char('0'));
}

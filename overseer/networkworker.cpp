/*
 * Keeps a monotonic start of the offline time and pushes it forward as long as the stamp file
 * shows a recent server contact. When the stamp grows old the start stays put, the offline time
 * runs up, and passing the limit restarts the network. The wall clock serves only to judge the age
 * of the stamp.
 */
#include "overseer/networkworker.h"

#include "base/paths.h"
#include "net/networkdevicemanager.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "runtime/logger.h"

#include <QDateTime>
#include <QFile>

#include <atomic>

Q_LOGGING_CATEGORY(lcNetworkWorker, "worker.network")

namespace {

constexpr qint64 maxOfflineMs = 600000;
// Atomic because the worker has a thread of its own while the interval can be read or set from
// another.
std::atomic<int> tickInterval{30000};

// The agent writes its local time without zone after each server contact.
const QString stampFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss");

} // namespace

NetworkWorker::NetworkWorker(QObject *parent)
    : QObject(parent)
    , m_devices(new NetworkDeviceManager(this))
    , m_offlineSince(overseerclock::monotonicMs())
    , m_offlinePlayer(OverseerConfig::instance()->getBool(QStringLiteral("OFFLINE_PLAYER")))
{
    if (m_offlinePlayer)
        qCInfo(lcNetworkWorker, "Offline player setting enabled. Won't check network health.");
}

NetworkWorker::~NetworkWorker() = default;

int NetworkWorker::tickIntervalMs()
{
    return tickInterval.load();
}

void NetworkWorker::setTickIntervalForTesting(int milliseconds)
{
    tickInterval = milliseconds;
}

qint64 NetworkWorker::offlineMs() const
{
    return overseerclock::monotonicMs() - m_offlineSince;
}

void NetworkWorker::restartOfflineTimer()
{
    m_offlineSince = overseerclock::monotonicMs();
}

void NetworkWorker::doWork()
{
    if (m_offlinePlayer || OverseerConfig::instance()->isUninitialized())
        return;

    // If the stamp cannot be opened, nothing resets the start and the offline time simply runs on.
    QFile stamp(QString::fromStdString(paths::getLastServerConnectionFile()));
    if (stamp.open(QIODevice::ReadOnly)) {
        const QString line = QString::fromUtf8(stamp.readLine()).remove(QLatin1Char('\n'));
        const QDateTime lastContact = QDateTime::fromString(line, stampFormat);
        // An unparsable stamp counts as a contact just now, like one in the
        // future: only a readable, old stamp lets the offline time run on.
        const qint64 sinceContact = lastContact.isValid() ? lastContact.msecsTo(overseerclock::now()) : 0;
        // With a last contact at 12:00 the start is still moved shortly before 12:10, so the
        // restart comes at about 12:20.
        if (sinceContact < maxOfflineMs)
            restartOfflineTimer();
        else if (Logger::level() > 2)
            qCInfo(lcNetworkWorker, "Player offline for more than 10 minutes");
    }

    if (offlineMs() <= maxOfflineMs)
        return;
    qCInfo(lcNetworkWorker,
           "Restarting the OS network management stack due to exceeding the max allowed offline timespan.");
    // Reset before the blocking restart and whatever its outcome, so a failed attempt is repeated
    // only after another full 10 minutes.
    restartOfflineTimer();
    if (m_devices->restart())
        qCInfo(lcNetworkWorker, "Restarting the network manager was successful");
    else
        qCWarning(lcNetworkWorker, "Failed to restart network management");
}

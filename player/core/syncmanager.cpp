/*
 * Keeps one split in step with its group by numbered UDP commands. Incoming datagrams run from
 * receiveData() to processData(), which hands heartbeats to the leader decision and lets
 * checkMasterPacket() filter by sender and number before a command takes effect. Outgoing commands
 * take their number from ++m_sequence and leave through send(). m_sequence is shared: the last
 * number sent while leading, the last one accepted while following. m_synced gates most commands,
 * and m_switchWindow is the short period in which maySwitch() lets a held follower change spots.
 */
#include "player/core/syncmanager.h"

#include "player/core/playersettings.h"
#include "player/core/syncleaderelectionbyid.h"
#include "player/core/syncleaderpinningbyconf.h"
#include "playlist/livetag.h"
#include "runtime/logger.h"
#include "settings/playerports.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcSyncManager, "comm.syncmanager")
Q_LOGGING_CATEGORY(lcSyncManagerData, "comm.syncmanager.data")
Q_LOGGING_CATEGORY(lcSyncManagerForeignData, "comm.syncmanager.foreigndata")

using ov::psdata::SyncTag;

namespace {
constexpr int kSwitchWindowMs = 500;
constexpr int kJoinRetryMs = 10000;
constexpr int kMasterChangeMs = 5000;
} // namespace

SyncManager::SyncManager(int screenNr, int splitNr, QObject *parent)
    : QObject(parent), m_screenNr(screenNr), m_splitNr(splitNr)
{
    qRegisterMetaType<SyncData>();
    // The switch window is opened by every commanded switch, with or without
    // a group: it must be a single 500 ms shot either way, not Qt's default
    // of a repeating zero-time timer that keeps the event loop spinning.
    m_switchTimer.setSingleShot(true);
    m_switchTimer.setInterval(kSwitchWindowMs);
    connect(&m_switchTimer, &QTimer::timeout, this, [this] { m_switchWindow = false; });
    m_group = playerSettingInt(QStringLiteral("SYNC_GROUP"), playerports::kNoSyncGroup);
    // Without a group the constructor ends here, so m_socket and m_decision stay null and the
    // methods have to test for that.
    if (m_group < 0)
        return;
    m_port = quint16(playerSettingInt(QStringLiteral("SYNC_UDP_PORT"), playerports::kSyncUdpPort));
    const QHostAddress configured(playerSettingString(QStringLiteral("SYNC_MULTICAST_IP"),
                                                      QStringLiteral("255.255.255.255")));
    // Anything but a multicast address, an unparsable one included, falls back to broadcast.
    m_groupAddress = configured.isMulticast() ? configured : QHostAddress(QHostAddress::Broadcast);
    m_syncedSwitch = playerSettingBool(QStringLiteral("SYNC_ENABLE_SYNCED_SWITCH"), false);
    m_syncTags = playerSettingBool(QStringLiteral("SYNC_ENABLE_SYNCTAGS"), true);
    // The setting is a negative one: left at its default of true, it turns sync for events off.
    m_syncForEvents = !playerSettingBool(QStringLiteral("DISABLE_SYNC_FOR_EVENTS"), true);
    m_distributeLiveTags = playerSettingBool(QStringLiteral("SYNC_DISTRIBUTE_LIVETAGS"), false);

    m_socket = new QUdpSocket(this);
    // Address sharing lets several splits on one box bind the same port. If binding fails,
    // readyRead stays unconnected, so this split receives nothing, though send() still uses the
    // socket.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qCCritical(lcSyncManager, "Could not bind to socket at port %d: %s", int(m_port),
                   qUtf8Printable(m_socket->errorString()));
    } else {
        if (m_groupAddress.isMulticast())
            joinGroup();
        connect(m_socket, &QUdpSocket::readyRead, this, &SyncManager::receiveData);
    }

    // Any value other than ID-ELECTION selects pinning, and this split is pinned only if both its
    // screen and its split number match.
    if (playerSettingString(QStringLiteral("SYNC_MASTER_ALGORITHM"), QStringLiteral("ID-ELECTION"))
        == QLatin1String("ID-ELECTION")) {
        m_decision = new SyncLeaderElectionById(this);
    } else {
        auto *pinning = new SyncLeaderPinningByConf(this);
        pinning->setPinned(playerSettingInt(QStringLiteral("SYNC_MASTER_SCREEN"), -1) == screenNr
                           && playerSettingInt(QStringLiteral("SYNC_MASTER_SPLIT"), -1) == splitNr);
        m_decision = pinning;
    }
    m_decision->setHeartbeatInterval(playerSettingInt(QStringLiteral("SYNC_HEARTBEAT_INTERVAL_MS"), 200));
    m_decision->setHeartbeatTimeout(playerSettingInt(QStringLiteral("SYNC_HEARTBEAT_TIMEOUT_MS"), 700));
    connect(m_decision, &SyncLeaderDecision::sendOwnId, this, &SyncManager::sendHeartbeat);
    connect(m_decision, &SyncLeaderDecision::leaderStateChanged, this, &SyncManager::leaderStateChanged);
    // Losing the leader makes the last number worthless, so it goes back to -1 and the next leader
    // may count from anywhere. A leader is in sync by definition. Follower is not handled here
    // because processData() sets m_synced once a leader's heartbeat arrives.
    connect(m_decision, &SyncLeaderDecision::leaderStateChanged, this, [this](SyncLeaderDecision::LeaderState state) {
        if (state == SyncLeaderDecision::Candidate || state == SyncLeaderDecision::Paused) {
            m_sequence = -1;
            m_synced = false;
        } else if (state == SyncLeaderDecision::Leader) {
            m_synced = true;
        }
    });
    SyncId id;
    id.weight = playerSettingInt(QStringLiteral("SYNC_MASTER_PRIORITY"), 5);
    id.boxId = playerSettingString(QStringLiteral("BOXID"), QString());
    id.screenNr = screenNr;
    id.splitNr = splitNr;
    m_decision->setOwnId(id);
}

SyncManager::~SyncManager() = default;

// Calls itself again every 10 seconds until the join succeeds; the timer is bound to this object,
// so a pending retry dies with it.
void SyncManager::joinGroup()
{
    if (m_socket->joinMulticastGroup(m_groupAddress))
        return;
    qCWarning(lcSyncManager, "Could not join multicast group: %s. Retrying in 10 seconds...",
              qUtf8Printable(m_socket->errorString()));
    QTimer::singleShot(kJoinRetryMs, this, &SyncManager::joinGroup);
}

bool SyncManager::isBound() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

// A port other than 0 switches send() to this destination.
void SyncManager::setDestinationForTesting(const QHostAddress &address, quint16 port)
{
    m_testAddress = address;
    m_testPort = port;
}

bool SyncManager::leading() const
{
    return m_decision && m_decision->leading();
}

bool SyncManager::followingInSync() const
{
    return !leading() && m_group >= 0 && m_synced;
}

// Trigger type 1 is allowed even when sync for events is off.
bool SyncManager::syncAllowedFor(int triggerType) const
{
    return m_syncForEvents || triggerType == 1;
}

// A split that leads, has no group, is not in sync or has an exempt trigger switches freely. A tag
// announced by the master holds the follower until the window opens: after a preload of that tag
// the answer is false, and after the Switch command it is true for 500 ms. Other spots wait for
// the window only if synced switching is on.
bool SyncManager::maySwitch(const SyncTag &syncTag, int triggerType) const
{
    if (leading() || m_group < 0 || !m_synced || (!m_syncForEvents && triggerType != 1))
        return true;
    if (m_syncTags && hasKeyAndValue(syncTag) && m_receivedTags.contains(syncTag))
        return m_switchWindow;
    return m_syncedSwitch ? m_switchWindow : true;
}

bool SyncManager::hasReceivedSyncTag(const SyncTag &syncTag) const
{
    if (leading() || m_group < 0 || !m_synced)
        return false;
    return m_receivedTags.contains(syncTag);
}

void SyncManager::setSyncEnabled(bool enabled)
{
    // The stop has to go out before pausing, because masterSendStop() sends nothing once the split
    // no longer leads.
    if (!enabled && leading())
        masterSendStop();
    if (m_decision)
        m_decision->setPaused(!enabled);
}

// Opening an open window restarts its time: calls at 0 and 300 ms close it at 800.
void SyncManager::openSwitchWindow()
{
    m_switchWindow = true;
    m_switchTimer.start();
}

// Takes a copy so that it can stamp the group number, which receivers compare first of all.
void SyncManager::send(SyncData data)
{
    if (m_group < 0)
        return;
    data.grp = m_group;
    const QByteArray bytes = data.toDatagram();
    if (m_socket) {
        if (m_testPort != 0)
            m_socket->writeDatagram(bytes, m_testAddress, m_testPort);
        else
            m_socket->writeDatagram(bytes, m_groupAddress, m_port);
    }
    qCDebug(lcSyncManagerData) << "Sending:" << data.toJson();
}

void SyncManager::sendHeartbeat()
{
    if (!m_decision)
        return;
    qCDebug(lcSyncManagerData, "Sending heartbeat");
    SyncData data;
    data.cmd = SyncData::Heartbeat;
    // Heartbeats and commands share one counter, so receivers can spot a lost packet of either
    // kind. After a reset to -1 the first number is 0.
    data.seq = ++m_sequence;
    const SyncId &id = m_decision->ownId();
    data.ldrWght = id.weight;
    data.box = id.boxId;
    data.screen = id.screenNr;
    data.split = id.splitNr;
    data.ldrSt = int(m_decision->state());
    // Followers adopt these two times when they get in sync, so the leader's settings govern the
    // group.
    data.ldrHeart = int(m_decision->configuredHeartbeatInterval());
    data.ldrHeartTimeout = int(m_decision->configuredHeartbeatTimeout());
    send(data);
}

// Announces the next tagged spot to the followers; without both key and value, or unless leading
// and in sync, nothing is sent.
void SyncManager::markPreloadSyncTag(const SyncTag &syncTag, long remainingPlaytime)
{
    if (!leading() || m_group < 0 || !m_synced || !hasKeyAndValue(syncTag))
        return;
    SyncData data;
    data.cmd = SyncData::Preload;
    data.seq = ++m_sequence;
    data.tagkey = syncTag.key();
    data.tagval = syncTag.value();
    data.remPt = int(remainingPlaytime);
    if (m_distributeLiveTags)
        data.livetags = ov::psdata::liveTagValues();
    send(data);
}

// A follower uses up the window and the tag here, so its next spot with that tag is held again
// only after a new announcement. A leader opens its own window and tells the group; while that
// window is open, further calls send nothing, so two calls 100 ms apart give one command.
void SyncManager::markSwitch(const SyncTag &syncTag)
{
    if (!leading()) {
        m_switchWindow = false;
        m_receivedTags.removeAll(syncTag);
        return;
    }
    if (m_group < 0 || !m_synced || m_switchWindow)
        return;
    openSwitchWindow();
    qCInfo(lcSyncManager, "Sending switch to slaves");
    SyncData data;
    data.cmd = SyncData::Switch;
    data.seq = ++m_sequence;
    // An incomplete tag is left out, and receivers then treat the command as an untagged switch.
    if (hasKeyAndValue(syncTag)) {
        data.tagkey = syncTag.key();
        data.tagval = syncTag.value();
    }
    send(data);
}

void SyncManager::masterSendStop()
{
    if (!leading())
        return;
    qCInfo(lcSyncManager, "Sending sync stop to slaves");
    SyncData data;
    data.cmd = SyncData::Stop;
    data.seq = ++m_sequence;
    send(data);
}

void SyncManager::receiveData()
{
    // One readyRead can stand for several datagrams, so the queue is read until it is empty.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        processData(SyncData::fromDatagram(datagram.data()), datagram.senderAddress(),
                    quint16(datagram.senderPort()));
    }
}

// A known tag keeps its place; when the list is full the oldest goes, so the 101st different tag
// pushes out the first.
void SyncManager::rememberTag(const SyncTag &tag)
{
    if (m_receivedTags.contains(tag))
        return;
    if (m_receivedTags.size() >= kMaxReceivedTags)
        m_receivedTags.removeFirst();
    m_receivedTags.append(tag);
}

SyncTag SyncManager::tagOf(const QString &key, const QString &value)
{
    SyncTag tag;
    tag.setKey(key);
    tag.setValue(value);
    return tag;
}

void SyncManager::processData(const SyncData &data, const QHostAddress &masterAddress, quint16 masterPort)
{
    if (data.grp != m_group) {
        if (Logger::level() > 2)
            qCInfo(lcSyncManagerForeignData, "Ignoring sync commands for sync group %d", data.grp);
        qCDebug(lcSyncManagerForeignData) << "Received:" << data.toJson();
        return;
    }
    qCDebug(lcSyncManagerData) << "Received:" << data.toJson();
    if (data.cmd == SyncData::Heartbeat && m_decision) {
        // The state is tested before receivedId() below, so the heartbeat that turns a candidate
        // into a follower does not yet bring it in sync; a later one from a leader does.
        if (m_decision->state() == SyncLeaderDecision::Follower && data.ldrSt == SyncLeaderDecision::Leader
            && !m_synced) {
            m_synced = true;
            m_decision->adoptHeartbeatInterval(data.ldrHeart);
            m_decision->adoptHeartbeatTimeout(data.ldrHeartTimeout);
        }
        SyncId id;
        id.weight = data.ldrWght;
        id.boxId = data.box;
        id.screenNr = data.screen;
        id.splitNr = data.split;
        // Heartbeats reach the decision before the master check, because it has to hear every
        // split of the group, not just the current master.
        m_decision->receivedId(id);
    }
    // Heartbeats pass this check too: those of the master move m_sequence on, and without that the
    // next command would look like a gap.
    if (leading() || !checkMasterPacket(data, masterAddress, masterPort))
        return;
    switch (data.cmd) {
    case -1:
        qCInfo(lcSyncManager, "Received unknown sync broadcast command");
        break;
    case SyncData::Preload: {
        // With synced switching the Switch command sets the moment, so listeners get -1 in place
        // of a playtime.
        const long remaining = m_syncedSwitch ? -1 : long(data.remPt);
        // Live tags are taken over even if the preload itself is ignored below.
        if (m_distributeLiveTags && data.livetags != ov::psdata::liveTagValues())
            ov::psdata::liveTagValues() = data.livetags;
        const SyncTag tag = tagOf(data.tagkey, data.tagval);
        if (leading() || m_group < 0 || !m_synced || !m_syncTags) {
            if (Logger::level() > 2)
                qCInfo(lcSyncManager, "Ignoring preloading spot with sync tag '%s':'%s'", qUtf8Printable(tag.key()),
                       qUtf8Printable(tag.value()));
            break;
        }
        qCInfo(lcSyncManager, "PRELOADING spot with sync tag '%s':'%s' (will start in %ldms)",
               qUtf8Printable(tag.key()), qUtf8Printable(tag.value()), remaining);
        rememberTag(tag);
        emit forcePreloadSyncTag(tag, remaining);
        break;
    }
    case SyncData::Switch: {
        // The window opens before forceSwitch is emitted, so a directly connected receiver that
        // asks maySwitch() already finds it open.
        openSwitchWindow();
        if (leading() || m_group < 0 || !m_synced)
            break;
        const SyncTag tag = tagOf(data.tagkey, data.tagval);
        if (hasKeyAndValue(tag)) {
            if (m_syncTags) {
                qCInfo(lcSyncManager, "Triggering synced SWITCH to next spot with SYNCTAG '%s':'%s'",
                       qUtf8Printable(tag.key()), qUtf8Printable(tag.value()));
                // Also covers a tag whose preload never arrived.
                rememberTag(tag);
                emit forceSwitch(tag);
            } else if (Logger::level() > 2) {
                qCInfo(lcSyncManager, "Ignoring synced switch to next spot with synctag '%s':'%s'",
                       qUtf8Printable(tag.key()), qUtf8Printable(tag.value()));
            }
        } else if (m_syncedSwitch) {
            qCInfo(lcSyncManager, "Triggering synced SWITCH to next spot");
            // An empty tag tells the receiver to go to the next spot whatever its tag.
            emit forceSwitch(SyncTag());
        } else if (Logger::level() > 2) {
            qCInfo(lcSyncManager, "Ignoring synced switch to next spot");
        }
        break;
    }
    case SyncData::Stop:
        qCInfo(lcSyncManager, "Master has sent request to stop synchronized playing");
        if (m_decision)
            emit m_decision->leaderQuitted();
        break;
    default:
        break;
    }
}

// Decides whether a packet comes from the accepted master and is new. A different address or port
// becomes master with its first command other than a heartbeat, but not within 5 seconds of the
// last change: after a change at 0 ms, another sender is refused at 3000 and accepted at 5000.
bool SyncManager::checkMasterPacket(const SyncData &data, const QHostAddress &address, quint16 port)
{
    const bool isMaster = address == m_masterAddress && port == m_masterPort;
    if (!isMaster) {
        if (data.cmd == SyncData::Heartbeat)
            return false;
        if (m_masterChanged.isValid() && m_masterChanged.elapsed() < kMasterChangeMs) {
            qCWarning(lcSyncManager, "Sync master changed twice in a short amount of time - This should not happen!");
            return false;
        }
        qCInfo(lcSyncManager, "Assigning to new sync master at %s:%d", qUtf8Printable(address.toString()), int(port));
        m_masterAddress = address;
        m_masterPort = port;
        m_masterChanged.start();
        // The new master has its own count, so the old number must not be used to judge it.
        m_sequence = -1;
    }
    const int s = data.seq;
    // Old numbers are dropped as repeats if at most 50 behind, otherwise taken as a restarted
    // count. With m_sequence at 100, packet 60 is ignored, while packet 3 resets the count and is
    // accepted.
    if (s > 0 && s <= m_sequence) {
        if (m_sequence - s <= 50) {
            qCDebug(lcSyncManager, "Ignoring already received sync package with sequence nr %d", s);
            return false;
        }
        qCWarning(lcSyncManager, "Large difference in master packet sequence number detected. Did the master reboot? "
                                 "Resetting last received seqence number.");
        m_sequence = -1;
    }
    // After a reset no gap is reported. With m_sequence at 10, packet 13 means 2 lost; it is still
    // accepted, as nothing is sent again.
    if (m_sequence > 0 && s > m_sequence + 1)
        qCWarning(lcSyncManager, "Network corruption detected. %d sync packet(s) have been lost", s - m_sequence - 1);
    m_sequence = s >= 1 ? s : 0;
    return true;
}

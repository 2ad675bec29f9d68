/*
 * Holds what the kinds of leader election share: the own identity, the heartbeat times and the
 * current state. The first setOwnId starts the machine, and later calls only replace the identity.
 * Derived kinds report their moves through setState, while pausing is passed on to them as
 * signals.
 */
#include "player/core/syncleaderdecision.h"

#include <QMetaEnum>

Q_LOGGING_CATEGORY(lcSyncLeaderDecision, "comm.syncleaderdecision")

SyncLeaderDecision::SyncLeaderDecision(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<SyncLeaderDecision::LeaderState>();
    qRegisterMetaType<SyncId>();
}

QString SyncLeaderDecision::stateName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<LeaderState>().valueToKey(m_state));
}

void SyncLeaderDecision::setHeartbeatInterval(qint64 ms)
{
    m_interval = ms;
    m_configuredInterval = ms;
}

void SyncLeaderDecision::setHeartbeatTimeout(qint64 ms)
{
    m_timeout = ms;
    m_configuredTimeout = ms;
}

void SyncLeaderDecision::adoptHeartbeatInterval(qint64 ms)
{
    // Changes only the working value; the configured one stays available beside it.
    if (ms > 0)
        m_interval = ms;
}

void SyncLeaderDecision::adoptHeartbeatTimeout(qint64 ms)
{
    if (ms > 0)
        m_timeout = ms;
}

void SyncLeaderDecision::setOwnId(const SyncId &id)
{
    if (m_started && id == m_ownId)
        return;
    // Stored before start, which may already use it.
    m_ownId = id;
    if (!m_started) {
        m_started = true;
        start();
    }
}

void SyncLeaderDecision::setPaused(bool paused)
{
    if (paused)
        emit pause();
    else
        emit unpause();
}

void SyncLeaderDecision::receivedId(const SyncId &) {}

void SyncLeaderDecision::setState(LeaderState state)
{
    // Entering the same state again sends no signal.
    if (state == m_state)
        return;
    m_state = state;
    qCInfo(lcSyncLeaderDecision).noquote() << QStringLiteral("Current state changed to: ") + stateName();
    emit leaderStateChanged(state);
}

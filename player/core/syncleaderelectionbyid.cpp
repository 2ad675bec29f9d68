/*
 * Elects a sync group's leader by comparing identities in a state machine. A candidate announces
 * itself and leads if no bigger id arrives before its time-out; a leader repeats the announcement
 * at its heartbeat interval; a follower remains one while bigger ids keep arriving in time.
 * receivedId only turns a heard id into a signal, and the transitions decide what that means in
 * the current state. The states share one single-shot timer, which entering any of them except
 * paused starts anew.
 */
#include "player/core/syncleaderelectionbyid.h"

#include <QState>
#include <QStateMachine>

Q_LOGGING_CATEGORY(lcSyncLeaderElection, "comm.syncleaderelection")

SyncLeaderElectionById::SyncLeaderElectionById(QObject *parent) : SyncLeaderDecision(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { qCDebug(lcSyncLeaderElection).noquote() << stateName() + QStringLiteral("timeout"); });
}

void SyncLeaderElectionById::start()
{
    m_machine = new QStateMachine(this);
    auto *candidate = new QState(m_machine);
    auto *leader = new QState(m_machine);
    auto *follower = new QState(m_machine);
    auto *paused = new QState(m_machine);
    m_machine->setInitialState(candidate);

    candidate->addTransition(&m_timer, &QTimer::timeout, leader);
    candidate->addTransition(this, &SyncLeaderElectionById::receivedBiggerId, follower);
    candidate->addTransition(this, &SyncLeaderDecision::pause, paused);
    // A transition to the same state leaves and enters it again, which sends the next heartbeat
    // and restarts the timer.
    leader->addTransition(&m_timer, &QTimer::timeout, leader);
    leader->addTransition(this, &SyncLeaderElectionById::receivedSmallerId, leader);
    leader->addTransition(this, &SyncLeaderElectionById::receivedBiggerId, follower);
    leader->addTransition(this, &SyncLeaderDecision::pause, paused);
    follower->addTransition(&m_timer, &QTimer::timeout, candidate);
    follower->addTransition(this, &SyncLeaderElectionById::receivedSmallerId, candidate);
    // Entered again so that each bigger id restarts the time-out.
    follower->addTransition(this, &SyncLeaderElectionById::receivedBiggerId, follower);
    follower->addTransition(this, &SyncLeaderDecision::pause, paused);
    follower->addTransition(this, &SyncLeaderDecision::leaderQuitted, candidate);
    // Paused has no timer transition, so a time-out still pending changes nothing.
    paused->addTransition(this, &SyncLeaderDecision::unpause, candidate);
    paused->addTransition(this, &SyncLeaderDecision::pause, paused);

    connect(candidate, &QState::entered, this, &SyncLeaderElectionById::enterCandidate);
    connect(leader, &QState::entered, this, &SyncLeaderElectionById::enterLeader);
    connect(follower, &QState::entered, this, &SyncLeaderElectionById::enterFollower);
    connect(paused, &QState::entered, this, &SyncLeaderElectionById::enterPaused);
    // The initial state is entered from the event loop, after this call has returned.
    m_machine->start();
}

void SyncLeaderElectionById::receivedId(const SyncId &id)
{
    if (id == ownId())
        return;
    if (SyncId::compareRank(id, ownId()) > 0) {
        qCDebug(lcSyncLeaderElection) << "Received bigger id:" << id;
        emit receivedBiggerId();
    } else {
        qCDebug(lcSyncLeaderElection) << "Received smaller id:" << id;
        emit receivedSmallerId();
    }
}

void SyncLeaderElectionById::enterCandidate()
{
    emit sendOwnId(ownId());
    // Uses the configured time-out, not one adopted from a leader followed earlier.
    m_timer.start(int(configuredHeartbeatTimeout()));
    setState(Candidate);
}

void SyncLeaderElectionById::enterLeader()
{
    emit sendOwnId(ownId());
    m_timer.start(int(heartbeatInterval()));
    setState(Leader);
}

void SyncLeaderElectionById::enterFollower()
{
    m_timer.start(int(heartbeatTimeout()));
    setState(Follower);
}

void SyncLeaderElectionById::enterPaused()
{
    setState(Paused);
}

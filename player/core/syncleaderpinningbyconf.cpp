/*
 * Runs a fixed leader choice as a four-state machine that start() builds and whose entered signals
 * call the enter methods. The pinned split sends its id on every timer round and does not yield to
 * ids it hears. The others follow on any heartbeat and return to candidate on silence or when the
 * leader quits. One single-shot timer serves as the leader's interval and as the follower's
 * time-out.
 */
#include "player/core/syncleaderpinningbyconf.h"

#include "player/core/syncleaderelectionbyid.h"

#include <QState>
#include <QStateMachine>

SyncLeaderPinningByConf::SyncLeaderPinningByConf(QObject *parent) : SyncLeaderDecision(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { qCDebug(lcSyncLeaderElection).noquote() << stateName() + QStringLiteral("timeout"); });
}

QString SyncLeaderPinningByConf::stateName() const
{
    return state() == Candidate ? QStringLiteral("NoLeaderFound") : SyncLeaderDecision::stateName();
}

void SyncLeaderPinningByConf::receivedId(const SyncId &)
{
    emit heartbeatRecevied();
}

void SyncLeaderPinningByConf::start()
{
    ownIdRef().weight = 99;
    m_machine = new QStateMachine(this);
    auto *candidate = new QState(m_machine);
    auto *leader = new QState(m_machine);
    auto *follower = new QState(m_machine);
    auto *paused = new QState(m_machine);
    // m_pinned is read only here and for the unpause target, so setPinned() has to come before
    // start().
    m_machine->setInitialState(m_pinned ? leader : candidate);

    candidate->addTransition(this, &SyncLeaderPinningByConf::heartbeatRecevied, follower);
    candidate->addTransition(this, &SyncLeaderDecision::pause, paused);
    // A transition to the same state leaves and re-enters it, so enterLeader() sends the next
    // heartbeat and restarts the single-shot timer.
    leader->addTransition(&m_timer, &QTimer::timeout, leader);
    leader->addTransition(this, &SyncLeaderDecision::pause, paused);
    follower->addTransition(&m_timer, &QTimer::timeout, candidate);
    // Re-entering restarts the time-out: with 700 ms, a heartbeat at 600 moves the expiry to 1300.
    follower->addTransition(this, &SyncLeaderPinningByConf::heartbeatRecevied, follower);
    follower->addTransition(this, &SyncLeaderDecision::pause, paused);
    follower->addTransition(this, &SyncLeaderDecision::leaderQuitted, candidate);
    paused->addTransition(this, &SyncLeaderDecision::unpause, m_pinned ? leader : candidate);
    paused->addTransition(this, &SyncLeaderDecision::pause, paused);

    connect(candidate, &QState::entered, this, &SyncLeaderPinningByConf::enterCandidate);
    connect(leader, &QState::entered, this, &SyncLeaderPinningByConf::enterLeader);
    connect(follower, &QState::entered, this, &SyncLeaderPinningByConf::enterFollower);
    connect(paused, &QState::entered, this, &SyncLeaderPinningByConf::enterPaused);
    m_machine->start();
}

// Starts no timer, since only a heartbeat or a pause leads out of this state.
void SyncLeaderPinningByConf::enterCandidate()
{
    setState(Candidate);
}

void SyncLeaderPinningByConf::enterLeader()
{
    emit sendOwnId(ownId());
    m_timer.start(int(heartbeatInterval()));
    setState(Leader);
}

void SyncLeaderPinningByConf::enterFollower()
{
    m_timer.start(int(heartbeatTimeout()));
    setState(Follower);
}

void SyncLeaderPinningByConf::enterPaused()
{
    setState(Paused);
}

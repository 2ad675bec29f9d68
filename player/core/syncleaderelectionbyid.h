#pragma once

#include "player/core/syncleaderdecision.h"

#include <QTimer>

class QStateMachine;

Q_DECLARE_LOGGING_CATEGORY(lcSyncLeaderElection) // "comm.syncleaderelection"

// Elects the leader among all splits of the group: a Candidate that hears
// no greater id within the time-out leads and announces itself every
// interval (and at once on hearing a smaller id); a split that hears a
// greater id follows until that leader goes quiet, stops or ranks below it.
class SyncLeaderElectionById : public SyncLeaderDecision
{
    Q_OBJECT

public:
    explicit SyncLeaderElectionById(QObject *parent);

signals:
    void receivedBiggerId();
    void receivedSmallerId();

public slots:
    void receivedId(const SyncId &id) override;

protected:
    void start() override;

private slots:
    void enterCandidate();
    void enterLeader();
    void enterFollower();
    void enterPaused();

private:
    QStateMachine *m_machine = nullptr;
    QTimer m_timer{this};
};

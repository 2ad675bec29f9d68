#pragma once

#include "player/core/syncleaderdecision.h"

#include <QTimer>

class QStateMachine;

// The split named by SYNC_MASTER_SCREEN and SYNC_MASTER_SPLIT leads (the
// pinned one, weight 99); every other split waits ("NoLeaderFound") until it
// hears a heartbeat and then follows.
class SyncLeaderPinningByConf : public SyncLeaderDecision
{
    Q_OBJECT

public:
    explicit SyncLeaderPinningByConf(QObject *parent);

    void setPinned(bool pinned) { m_pinned = pinned; }
    bool pinned() const { return m_pinned; }
    QString stateName() const override;

signals:
    void heartbeatRecevied();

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
    bool m_pinned = false;
    QTimer m_timer{this};
};

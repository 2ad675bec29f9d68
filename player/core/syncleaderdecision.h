#pragma once

#include "player/core/syncid.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcSyncLeaderDecision) // "comm.syncleaderdecision"

// Tells a sync manager whether its split leads, follows or waits within its
// sync group, and when to announce the split's identity (sendOwnId). The
// manager feeds it the identities it hears (receivedId). The kinds are state
// machines over LeaderState; the machine starts with the first setOwnId.
// One thread (the manager's).
class SyncLeaderDecision : public QObject
{
    Q_OBJECT

public:
    enum LeaderState { Candidate = 0, Leader = 1, Follower = 2, Paused = 3 };
    Q_ENUM(LeaderState)

    explicit SyncLeaderDecision(QObject *parent);

    virtual QString stateName() const;
    virtual LeaderState state() const { return m_state; }
    virtual bool leading() const { return m_state == Leader; }

    void setHeartbeatInterval(qint64 ms);
    void setHeartbeatTimeout(qint64 ms);
    // A leader's values, taken over while following (ignored when not above 0).
    void adoptHeartbeatInterval(qint64 ms);
    void adoptHeartbeatTimeout(qint64 ms);
    qint64 configuredHeartbeatInterval() const { return m_configuredInterval; }
    qint64 configuredHeartbeatTimeout() const { return m_configuredTimeout; }
    qint64 heartbeatInterval() const { return m_interval; }
    qint64 heartbeatTimeout() const { return m_timeout; }
    void setOwnId(const SyncId &id);
    const SyncId &ownId() const { return m_ownId; }
    void setPaused(bool paused);

signals:
    void sendOwnId(const SyncId &id);
    void leaderStateChanged(SyncLeaderDecision::LeaderState state);
    void leaderQuitted();
    void pause();
    void unpause();

public slots:
    virtual void receivedId(const SyncId &id);

protected:
    virtual void start() {}
    void setState(LeaderState state);
    SyncId &ownIdRef() { return m_ownId; }

private:
    qint64 m_interval = 0;
    qint64 m_timeout = 0;
    qint64 m_configuredInterval = 0;
    qint64 m_configuredTimeout = 0;
    SyncId m_ownId;
    LeaderState m_state = Candidate;
    bool m_started = false;
};

#pragma once

#include "player/core/syncdata.h"
#include "player/core/syncleaderdecision.h"
#include "playlist/synctag.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

class QUdpSocket;

Q_DECLARE_LOGGING_CATEGORY(lcSyncManager)            // "comm.syncmanager"
Q_DECLARE_LOGGING_CATEGORY(lcSyncManagerData)        // "comm.syncmanager.data"
Q_DECLARE_LOGGING_CATEGORY(lcSyncManagerForeignData) // "comm.syncmanager.foreigndata"

// The sync of one split with the other splits of its sync group (SYNC_GROUP;
// negative: off, the manager stays inert). Heartbeats, preloads, switches and
// stops travel as single UDP datagrams (SyncData) to a multicast group or
// broadcast. The leader decision says whether this split leads; a follower
// accepts commands only from its master and checks their sequence numbers.
// Lives on its split's thread; connections are direct.
class SyncManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString leaderState READ leaderState NOTIFY leaderStateChanged)
    Q_PROPERTY(int syncGroup READ syncGroup CONSTANT)

public:
    SyncManager(int screenNr, int splitNr, QObject *parent);
    ~SyncManager() override;

    bool leading() const;
    bool followingInSync() const;
    bool syncAllowedFor(int triggerType) const;
    bool maySwitch(const ov::psdata::SyncTag &syncTag, int triggerType) const;
    bool hasReceivedSyncTag(const ov::psdata::SyncTag &syncTag) const;
    void setSyncEnabled(bool enabled);
    void openSwitchWindow();

    QString leaderState() const { return m_decision ? m_decision->stateName() : QString(); }
    int syncGroup() const { return m_group; }
    bool isSynced() const { return m_synced; }
    bool switchWindowOpen() const { return m_switchWindow; }
    SyncLeaderDecision *decision() const { return m_decision; }
    QHostAddress groupAddress() const { return m_groupAddress; }
    bool isBound() const;
    int receivedSyncTagCount() const { return int(m_receivedTags.size()); }
    // The received sync tags kept at most: a master that announces tags the
    // split never switches to must not grow the list without end.
    static constexpr int kMaxReceivedTags = 100;

    // Test seam: where datagrams go instead of the group address.
    void setDestinationForTesting(const QHostAddress &address, quint16 port);

signals:
    void forceSwitch(const ov::psdata::SyncTag &syncTag);
    void forcePreloadSyncTag(const ov::psdata::SyncTag &tagValue, long remainingTime);
    void leaderStateChanged();

public slots:
    void markSwitch(const ov::psdata::SyncTag &syncTag);
    void markPreloadSyncTag(const ov::psdata::SyncTag &syncTag, long remainingPlaytime);

private slots:
    void receiveData();
    void sendHeartbeat();
    void masterSendStop();
    void processData(const SyncData &data, const QHostAddress &masterAddress, quint16 masterPort);

private:
    void send(SyncData data);
    bool checkMasterPacket(const SyncData &data, const QHostAddress &address, quint16 port);
    void joinGroup();
    static ov::psdata::SyncTag tagOf(const QString &key, const QString &value);
    void rememberTag(const ov::psdata::SyncTag &tag);
    static bool hasKeyAndValue(const ov::psdata::SyncTag &tag)
    {
        return !tag.key().isEmpty() && !tag.value().isEmpty();
    }

    int m_screenNr;
    int m_splitNr;
    quint16 m_port = 56987;
    QHostAddress m_groupAddress;
    int m_group = -1;
    bool m_syncedSwitch = false;
    bool m_syncTags = true;
    bool m_syncForEvents = false;
    bool m_distributeLiveTags = false;
    int m_sequence = -1;
    bool m_switchWindow = false;
    QTimer m_switchTimer{this};
    QUdpSocket *m_socket = nullptr;
    SyncLeaderDecision *m_decision = nullptr;
    QList<ov::psdata::SyncTag> m_receivedTags;
    bool m_synced = false;
    QHostAddress m_masterAddress;
    quint16 m_masterPort = 0;
    QElapsedTimer m_masterChanged;
    QHostAddress m_testAddress;
    quint16 m_testPort = 0;
};

/*
 * Feeds random bytes, random JSON objects and a flood of tags into a SyncManager and checks that
 * the fields it reads stay in range and its store of tags stays limited. Each test builds a fresh
 * manager with follower() and hands records straight to its processData slot with feed(), so no
 * sender on the network is needed. The tests share one seeded generator, from which follower()
 * draws too, so a test run alone sees other values than in the full run.
 */
#include "player/core/syncmanager.h"
#include "settings/config.h"
#include "testsupport/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <memory>

// Arbitrary network input for the sync datagram reader and the manager:
// nothing may crash, foreign groups never reach the master logic, and what a
// sender can make the manager keep stays bounded. Seeded, so a failure can be
// replayed.
class TestSyncDataFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void arbitraryBytes();
    void arbitraryDocuments();
    void tagFloodStaysBounded();

private:
    std::unique_ptr<SyncManager> follower();
    void feed(SyncManager &manager, const SyncData &data, quint16 port = 1000);
    QRandomGenerator m_random{20261226};
};

void TestSyncDataFuzz::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    QLoggingCategory::setFilterRules(QStringLiteral("comm.*=false"));
    Config::instance()->setLocalValue(QStringLiteral("SYNC_MULTICAST_IP"), QStringLiteral("127.0.0.1"));
}

std::unique_ptr<SyncManager> TestSyncDataFuzz::follower()
{
    Config::instance()->setLocalValue(QStringLiteral("SYNC_GROUP"), 3);
    // Gives ports 40000 to 59999, as bounded() leaves out its upper limit.
    Config::instance()->setLocalValue(QStringLiteral("SYNC_UDP_PORT"), 40000 + int(m_random.bounded(20000)));
    Config::instance()->setLocalValue(QStringLiteral("SYNC_MASTER_ALGORITHM"), QStringLiteral("PINNED"));
    auto manager = std::make_unique<SyncManager>(1, 0, nullptr);
    // What the manager sends goes to this machine's loopback, not to a sync group on the network.
    manager->setDestinationForTesting(QHostAddress::LocalHost, 9);
    // The decision's state machine starts on a turn of the event loop, so it gets one before the
    // first record arrives.
    QCoreApplication::processEvents();
    return manager;
}

void TestSyncDataFuzz::feed(SyncManager &manager, const SyncData &data, quint16 port)
{
    // A direct connection runs the slot before invokeMethod returns, so callers can check the
    // manager right after feed().
    QMetaObject::invokeMethod(&manager, "processData", Qt::DirectConnection, Q_ARG(SyncData, data),
                              Q_ARG(QHostAddress, QHostAddress(QHostAddress::LocalHost)), Q_ARG(quint16, port));
}

void TestSyncDataFuzz::arbitraryBytes()
{
    std::unique_ptr<SyncManager> manager = follower();
    // Supplies the 8 leading bytes for even-numbered inputs longer than 8 bytes, which gives the
    // reader more than plain noise to work on.
    const QByteArray valid = SyncData().toDatagram();
    for (int i = 0; i < 5000; ++i) {
        // Sizes run from 0 to 255, so empty input occurs too. The loop below overwrites all the
        // uninitialized bytes.
        QByteArray bytes(int(m_random.bounded(256)), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(m_random.bounded(256));
        // Half of them start like a binary JSON document.
        if (i % 2 == 0 && bytes.size() > 8)
            bytes.replace(0, 8, valid.left(8));
        const SyncData data = SyncData::fromDatagram(bytes);
        // -1 means no group was read; nothing lower may come out of the reader.
        QVERIFY(data.grp == -1 || data.grp >= 0);
        feed(*manager, data);
    }
}

void TestSyncDataFuzz::arbitraryDocuments()
{
    std::unique_ptr<SyncManager> manager = follower();
    const QStringList keys{QStringLiteral("cmd"), QStringLiteral("tagkey"), QStringLiteral("tagval"),
                           QStringLiteral("grp"), QStringLiteral("seq"), QStringLiteral("remPt"),
                           QStringLiteral("ldrWght"), QStringLiteral("box"), QStringLiteral("screen"),
                           QStringLiteral("split"), QStringLiteral("ldrSt"), QStringLiteral("ldrHeart"),
                           QStringLiteral("ldrHeartTimeout"), QStringLiteral("livetags")};
    int ownGroup = 0;
    for (int i = 0; i < 5000; ++i) {
        // The marker is set on each object, because a record without it is read as wholly unset
        // and its other fields would go untested.
        QJsonObject object{{QStringLiteral("mgp"), QStringLiteral("ovSync")}};
        for (const QString &key : keys) {
            // Draws 0 to 4 choose a kind of value; 5 leaves the key out, so incomplete records
            // occur as well.
            switch (m_random.bounded(6)) {
            case 0:
                // Spans the 64-bit range, mostly far beyond what an int field can hold.
                object.insert(key, double(qint64(m_random.generate64())));
                break;
            case 1:
                // Gives -2 to 5, which includes the manager's own group 3 and a value below the -1
                // for not set. Group 3 comes up in about 1 of 48 objects (1/6 * 1/8), some 100 of
                // the 5000.
                object.insert(key, int(m_random.bounded(8)) - 2);
                break;
            case 2:
                object.insert(key, QString::number(m_random.generate()));
                break;
            case 3:
                object.insert(key, QJsonArray{1, QStringLiteral("x")});
                break;
            case 4:
                object.insert(key, QJsonObject{{QStringLiteral("k"), QJsonArray{QStringLiteral("v"), 2}}});
                break;
            default:
                break;
            }
        }
        const QByteArray bytes = QJsonDocument(object).toJson();
        const SyncData data = SyncData::fromJson(QJsonDocument::fromJson(bytes).object());
        QVERIFY(data.remPt >= -1);
        ownGroup += data.grp == 3 ? 1 : 0;
        // Ports 1000 to 1002 make the records look like three senders competing to be the master.
        feed(*manager, data, quint16(1000 + m_random.bounded(3)));
    }
    // Without a record for group 3 the check on stored tags would pass without testing anything.
    QVERIFY(ownGroup > 0);
    QVERIFY(manager->receivedSyncTagCount() <= SyncManager::kMaxReceivedTags);
}

void TestSyncDataFuzz::tagFloodStaysBounded()
{
    Config::instance()->setLocalValue(QStringLiteral("SYNC_ENABLE_SYNCED_SWITCH"), false);
    std::unique_ptr<SyncManager> manager = follower();
    SyncData beat;
    beat.cmd = SyncData::Heartbeat;
    beat.grp = 3;
    beat.ldrWght = 99;
    beat.box = QStringLiteral("master");
    beat.ldrSt = 1;
    // The first heartbeat turns the decision into a follower; the second arrives when it already
    // follows, and then the manager counts as in sync.
    feed(*manager, beat);
    QTRY_COMPARE(manager->decision()->state(), SyncLeaderDecision::Follower);
    feed(*manager, beat);
    QVERIFY(manager->followingInSync());
    // The sequence numbers rise by one, so no preload is dropped as a repeat, and each value makes
    // a different tag.
    for (int i = 1; i <= 10000; ++i) {
        SyncData preload;
        preload.cmd = SyncData::Preload;
        preload.grp = 3;
        preload.seq = i;
        preload.tagkey = QStringLiteral("k");
        preload.tagval = QString::number(i);
        feed(*manager, preload);
    }
    // Exactly the limit, not just below it: the store must have filled up. As the newest tag has
    // to be found as well, older ones must have made room for it.
    QCOMPARE(manager->receivedSyncTagCount(), SyncManager::kMaxReceivedTags);
    ov::psdata::SyncTag last;
    last.setKey(QStringLiteral("k"));
    last.setValue(QStringLiteral("10000"));
    QVERIFY(manager->hasReceivedSyncTag(last));
}

OV_TEST_MAIN(TestSyncDataFuzz)
#include "tst_syncdatafuzz.moc"

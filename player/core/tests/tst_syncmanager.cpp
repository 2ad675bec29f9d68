/*
 * Covers the wire form of the sync datagrams and the way a SyncManager acts on them as leader, as
 * follower and without a group. Most tests hand records straight to the processData slot and read
 * the outcome from logged lines, signals or state; only the leader test listens on a real UDP
 * socket. The settings live in the one Config of the process and outlast a test, so each test
 * writes the group, port and algorithm it needs before it creates its manager.
 */
#include "player/core/syncmanager.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "testsupport/testmain.h"
#include "threadlog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUdpSocket>

#include <memory>

namespace {

// The golden file holds exactly this record, so changing a value here makes
// datagramBytesArePinned() fail until the file is written anew.
SyncData heartbeat()
{
    SyncData data;
    data.cmd = SyncData::Heartbeat;
    data.grp = 3;
    data.seq = 7;
    data.ldrWght = 5;
    data.box = QStringLiteral("B1");
    data.screen = 1;
    data.split = 0;
    data.ldrSt = 1;
    data.ldrHeart = 200;
    data.ldrHeartTimeout = 700;
    return data;
}

// Group 3 by default, the group that follower() joins; another number makes the record foreign.
SyncData command(int cmd, int seq, int group = 3)
{
    SyncData data;
    data.cmd = cmd;
    data.grp = group;
    data.seq = seq;
    return data;
}

void setSetting(const char *key, const QVariant &value)
{
    Config::instance()->setLocalValue(QLatin1String(key), value);
}

quint16 freePort()
{
    // 40000 to 59999, since bounded() leaves out 20000 itself.
    return quint16(40000 + QRandomGenerator::global()->bounded(20000));
}

} // namespace

class TestSyncManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void datagramBytesArePinned();
    void datagramFields_data();
    void datagramFields();
    void withoutGroupIsInert();
    void foreignAndUnmarkedDataIsIgnored();
    void sequenceChecks();
    void alreadyReceivedWindow_data();
    void alreadyReceivedWindow();
    void masterChangeNeedsFiveSeconds();
    void leaderSendsOneSwitchPerWindow();
    void followerSwitchesOnTheLeadersCommand();

private:
    // A manager that never leads (pinning, not pinned), for feeding datagrams.
    std::unique_ptr<SyncManager> follower();
    void feed(SyncManager &manager, const SyncData &data, const QString &address = QStringLiteral("127.0.0.1"),
              quint16 port = 1000);
};

void TestSyncManager::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    Logger::setLevel(3);
    setSetting("SYNC_MULTICAST_IP", QStringLiteral("127.0.0.1"));
}

std::unique_ptr<SyncManager> TestSyncManager::follower()
{
    setSetting("SYNC_GROUP", 3);
    setSetting("SYNC_UDP_PORT", freePort());
    setSetting("SYNC_MASTER_ALGORITHM", QStringLiteral("PINNED"));
    auto manager = std::make_unique<SyncManager>(1, 0, nullptr);
    // The destination port is drawn apart from the manager's own, so that what it sends does not
    // normally come back to it.
    manager->setDestinationForTesting(QHostAddress::LocalHost, freePort());
    return manager;
}

void TestSyncManager::feed(SyncManager &manager, const SyncData &data, const QString &address, quint16 port)
{
    // The slot has run by the time this returns. A failing QVERIFY here marks the test as failed
    // but leaves only feed(), so the calling test goes on to its next line.
    QVERIFY(QMetaObject::invokeMethod(&manager, "processData", Qt::DirectConnection, Q_ARG(SyncData, data),
                                      Q_ARG(QHostAddress, QHostAddress(address)), Q_ARG(quint16, port)));
}

void TestSyncManager::datagramBytesArePinned()
{
    QFile golden(QStringLiteral(SYNC_DATA_DIR "/heartbeat.bin"));
    // OV_WRITE_GOLDEN=1 writes the file anew, after a deliberate change of the
    // wire form only.
    if (qEnvironmentVariableIsSet("OV_WRITE_GOLDEN")) {
        QVERIFY(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(heartbeat().toDatagram());
        // The file must be closed here, because open() fails on a QFile that is still open. The
        // comparison below then runs against the bytes just written.
        golden.close();
    }
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray bytes = golden.readAll();
    QCOMPARE(heartbeat().toDatagram(), bytes);
    // The bytes must also read back to the same record. Comparing the JSON forms takes in all the
    // fields that toJson() writes.
    const SyncData back = SyncData::fromDatagram(bytes);
    QCOMPARE(back.toJson(), heartbeat().toJson());
}

void TestSyncManager::datagramFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("grp");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("remPt");

    QTest::newRow("marked") << QByteArray(R"({"mgp":"ovSync","grp":4,"cmd":1,"remPt":9000})") << 4 << 1 << 9000;
    // A missing or different marker voids the whole record, even where grp and cmd are well
    // formed.
    QTest::newRow("no-marker") << QByteArray(R"({"grp":4,"cmd":1})") << -1 << -1 << -1;
    QTest::newRow("other-marker") << QByteArray(R"({"mgp":"other","grp":4})") << -1 << -1 << -1;
    // Values of the wrong type are not converted: the string "4" does not become group 4 but
    // counts as not set.
    QTest::newRow("wrong-types") << QByteArray(R"({"mgp":"ovSync","grp":"4","cmd":[1]})") << -1 << -1 << -1;
}

void TestSyncManager::datagramFields()
{
    QFETCH(QByteArray, json);
    QFETCH(int, grp);
    QFETCH(int, cmd);
    QFETCH(int, remPt);

    const SyncData data = SyncData::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(data.grp, grp);
    QCOMPARE(data.cmd, cmd);
    QCOMPARE(data.remPt, remPt);
    // Not-set fields are never written.
    const QJsonObject written = data.toJson();
    QCOMPARE(written.contains(QLatin1String("grp")), grp >= 0);
    // The marker is written even for a record that was read without one.
    QCOMPARE(written.value(QLatin1String("mgp")).toString(), QStringLiteral("ovSync"));
    // Bytes that are no binary JSON give an unmarked record.
    QCOMPARE(SyncData::fromDatagram(json).grp, -1);
}

void TestSyncManager::withoutGroupIsInert()
{
    // -1 stands for no group: the manager then opens no socket and makes no leader decision.
    setSetting("SYNC_GROUP", -1);
    SyncManager manager(1, 0, nullptr);
    QVERIFY(!manager.isBound());
    QVERIFY(!manager.decision());
    QVERIFY(!manager.leading());
    QVERIFY(!manager.followingInSync());
    // Without a group there is nobody to wait for, so the player may switch at any time.
    QVERIFY(manager.maySwitch(ov::psdata::SyncTag(), 1));
    QCOMPARE(manager.leaderState(), QString());

    // A commanded switch opens the switch window here too: it closes after
    // its 500 ms, and then no timer of the manager is left running (a
    // running zero-time timer would keep the player's event loop busy).
    QElapsedTimer opened;
    // Started before the window opens, so the measured time cannot come out shorter than the
    // window was.
    opened.start();
    manager.openSwitchWindow();
    QVERIFY(manager.switchWindowOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!manager.switchWindowOpen(), 5000);
    // 450 rather than 500, because a coarse Qt timer may fire up to 5 percent early, which is 475
    // ms here.
    QVERIFY2(opened.elapsed() >= 450, qPrintable(QString::number(opened.elapsed())));
    for (const QTimer *timer : manager.findChildren<QTimer *>())
        QVERIFY(!timer->isActive());
}

void TestSyncManager::foreignAndUnmarkedDataIsIgnored()
{
    std::unique_ptr<SyncManager> manager = follower();
    QVERIFY(manager->isBound());
    // The configured address is the loopback one and no multicast address, and the manager uses
    // broadcast in its place.
    QCOMPARE(manager->groupAddress(), QHostAddress(QHostAddress::Broadcast));
    ThreadLog log;
    feed(*manager, command(SyncData::Switch, 1, 9));
    // Names the right group but lacks the marker, so its group reads as -1 and it is refused like
    // a foreign one.
    feed(*manager, SyncData::fromJson(QJsonObject{{QStringLiteral("grp"), 3}}));
    QCOMPARE(log.count(QStringLiteral("Ignoring sync commands for sync group 9")), 1);
    QCOMPARE(log.count(QStringLiteral("Ignoring sync commands for sync group -1")), 1);
    // A refused record must not make its sender the master either.
    QCOMPARE(log.count(QStringLiteral("Assigning to new sync master")), 0);
}

void TestSyncManager::sequenceChecks()
{
    std::unique_ptr<SyncManager> manager = follower();
    ThreadLog log;
    // The first command makes its sender the master, and its number, 10, is where the counting
    // starts.
    feed(*manager, command(SyncData::Switch, 10));
    QCOMPARE(log.count(QStringLiteral("Assigning to new sync master at 127.0.0.1:1000")), 1);
    feed(*manager, command(SyncData::Switch, 11));
    feed(*manager, command(SyncData::Switch, 11));
    QCOMPARE(log.count(QStringLiteral("Ignoring already received sync package with sequence nr 11")), 1);
    // From 11 to 15 the numbers 12, 13 and 14 are missing, hence 3 lost.
    feed(*manager, command(SyncData::Switch, 15));
    QCOMPARE(log.count(QStringLiteral("Network corruption detected. 3 sync packet(s) have been lost")), 1);
    // 100 - 15 - 1 = 84 lost. A jump ahead, however large, counts as loss and not as a restart.
    feed(*manager, command(SyncData::Switch, 100));
    QCOMPARE(log.count(QStringLiteral("Network corruption detected. 84 sync packet(s) have been lost")), 1);
    // 20 is 80 behind 100, too far for a late repeat, so it is taken as the new start of the
    // count.
    feed(*manager, command(SyncData::Switch, 20));
    QCOMPARE(log.count(QStringLiteral("Large difference in master packet sequence number detected. Did the master "
                                      "reboot? Resetting last received seqence number.")),
             1);
    // 20 was taken: 21 follows without a loss, 20 again is a repeat.
    feed(*manager, command(SyncData::Switch, 21));
    feed(*manager, command(SyncData::Switch, 20));
    // Still the two losses from the jumps to 15 and 100; neither the reset nor 21 after 20 added
    // one.
    QCOMPARE(log.count(QStringLiteral("Network corruption detected")), 2);
    QCOMPARE(log.count(QStringLiteral("Ignoring already received sync package with sequence nr 20")), 1);
}

void TestSyncManager::alreadyReceivedWindow_data()
{
    QTest::addColumn<int>("repeated");
    QTest::addColumn<bool>("ignored");
    // After 100: up to 50 behind is a repeat, further behind a restarted
    // master.
    QTest::newRow("same") << 100 << true;
    QTest::newRow("50-behind") << 50 << true;
    QTest::newRow("51-behind") << 49 << false;
}

void TestSyncManager::alreadyReceivedWindow()
{
    QFETCH(int, repeated);
    QFETCH(bool, ignored);
    std::unique_ptr<SyncManager> manager = follower();
    feed(*manager, command(SyncData::Switch, 100));
    // Created after the first command, so that only lines about the repeated one are counted.
    ThreadLog log;
    QSignalSpy switched(manager.get(), &SyncManager::forceSwitch);
    feed(*manager, command(SyncData::Switch, repeated));
    QCOMPARE(log.count(QStringLiteral("Ignoring already received sync package with sequence nr %1").arg(repeated)),
             ignored ? 1 : 0);
    // Exactly one of the two messages appears in each row: a command is either a repeat or a sign
    // of a restart.
    QCOMPARE(log.count(QStringLiteral("Large difference in master packet sequence number detected")), ignored ? 0 : 1);
}

void TestSyncManager::masterChangeNeedsFiveSeconds()
{
    std::unique_ptr<SyncManager> manager = follower();
    ThreadLog log;
    feed(*manager, command(SyncData::Switch, 1));
    QTest::qWait(3000); // the rule is about elapsed time itself
    // Three seconds after the first master was taken, so the second sender is refused. The address
    // is only an argument to the slot; no datagram travels from it.
    feed(*manager, command(SyncData::Switch, 1), QStringLiteral("127.0.0.2"), 2000);
    QCOMPARE(log.count(QStringLiteral("Sync master changed twice in a short amount of time - This should not happen!")),
             1);
    QTest::qWait(3000);
    // Six seconds after the first master was taken, but only three after the refused attempt. That
    // this one succeeds shows that a refusal does not start the five seconds again.
    feed(*manager, command(SyncData::Switch, 1), QStringLiteral("127.0.0.2"), 2000);
    QCOMPARE(log.count(QStringLiteral("Assigning to new sync master at 127.0.0.2:2000")), 1);
    // A heartbeat of a sender that is not the master carries no command.
    feed(*manager, heartbeat(), QStringLiteral("127.0.0.3"), 3000);
    QCOMPARE(log.count(QStringLiteral("Assigning to new sync master at 127.0.0.3")), 0);
}

void TestSyncManager::leaderSendsOneSwitchPerWindow()
{
    QUdpSocket receiver;
    // Port 0 lets the system choose a free one; the manager is given that port as its destination
    // below.
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    QList<int> commands;
    connect(&receiver, &QUdpSocket::readyRead, this, [&receiver, &commands] {
        // Reads until nothing is pending, since one readyRead signal can stand for several
        // datagrams.
        while (receiver.hasPendingDatagrams()) {
            const SyncData data = SyncData::fromDatagram(receiver.receiveDatagram().data());
            if (data.grp == 3)
                commands.append(data.cmd);
        }
    });
    setSetting("SYNC_GROUP", 3);
    setSetting("SYNC_UDP_PORT", freePort());
    setSetting("SYNC_MASTER_ALGORITHM", QStringLiteral("ID-ELECTION"));
    SyncManager manager(1, 0, nullptr);
    manager.setDestinationForTesting(QHostAddress::LocalHost, receiver.localPort());
    // The manager's datagrams go to the receiver alone, so it hears no rival and wins the election
    // by itself.
    QTRY_VERIFY_WITH_TIMEOUT(manager.leading(), 3000);
    QVERIFY(manager.maySwitch(ov::psdata::SyncTag(), 1));

    manager.markSwitch(ov::psdata::SyncTag());
    // Falls into the window that the first call opened, so it must not send a second command.
    manager.markSwitch(ov::psdata::SyncTag());
    // Heartbeats arrive in the same list, so the checks look for Switch and not at the number of
    // entries.
    QTRY_VERIFY2(commands.contains(SyncData::Switch), qPrintable(QString::number(commands.size())));
    QVERIFY(manager.switchWindowOpen());
    QTRY_VERIFY(!manager.switchWindowOpen());
    // Counted only after the window has closed, so a second command sent late within it would be
    // noticed.
    QCOMPARE(commands.count(SyncData::Switch), 1);
    // Once the window is over the next switch goes out.
    manager.markSwitch(ov::psdata::SyncTag());
    QTRY_COMPARE(commands.count(SyncData::Switch), 2);
}

void TestSyncManager::followerSwitchesOnTheLeadersCommand()
{
    setSetting("SYNC_ENABLE_SYNCED_SWITCH", true);
    std::unique_ptr<SyncManager> manager = follower();
    // Can be put back at once, because the manager keeps the value it was created with: the -1
    // expected further down depends on that.
    setSetting("SYNC_ENABLE_SYNCED_SWITCH", false);
    // The decision's machine starts on the next turn of the event loop.
    QCoreApplication::processEvents();
    // The pinned leader's heartbeat makes it a synced follower.
    feed(*manager, heartbeat());
    QTRY_COMPARE(manager->decision()->state(), SyncLeaderDecision::Follower);
    feed(*manager, heartbeat());
    QVERIFY(manager->followingInSync());
    // A synced follower may not switch by itself; it has to wait for the leader's command.
    QVERIFY(!manager->maySwitch(ov::psdata::SyncTag(), 1));
    QSignalSpy switched(manager.get(), &SyncManager::forceSwitch);
    QSignalSpy preload(manager.get(), &SyncManager::forcePreloadSyncTag);
    // The heartbeats carried number 7, yet 2 is not refused as a repeat: they do not count in the
    // sequence of commands. The commands here then rise without a gap: 2, 3, 4.
    SyncData tagged = command(SyncData::Preload, 2);
    tagged.tagkey = QStringLiteral("room");
    tagged.tagval = QStringLiteral("blue");
    tagged.remPt = 9000;
    feed(*manager, tagged);
    QCOMPARE(preload.count(), 1);
    // With synced switch the follower is told -1: the switch command decides.
    QCOMPARE(preload.at(0).at(1).value<long>(), -1L);
    feed(*manager, command(SyncData::Switch, 3));
    QCOMPARE(switched.count(), 1);
    // The command opened the switch window, and while it is open the follower may switch.
    QVERIFY(manager->maySwitch(ov::psdata::SyncTag(), 1));
    QTRY_VERIFY_WITH_TIMEOUT(!manager->switchWindowOpen(), 2000);
    // Stop: the follower waits for a leader again.
    feed(*manager, command(SyncData::Stop, 4));
    // Checked without waiting, so Stop must take effect within processData itself.
    QCOMPARE(manager->decision()->stateName(), QStringLiteral("NoLeaderFound"));
    QVERIFY(!manager->isSynced());
}

OV_TEST_MAIN(TestSyncManager)
#include "tst_syncmanager.moc"

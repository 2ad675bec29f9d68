// Two player processes of one sync group, each a box of its own (network
// namespace, X server, bus, box root): the follower switches its spots
// together with the leader.
#include "syncedboxes.h"

#include "testsupport/testmain.h"

#include <algorithm>

class TestPlayerSync : public QObject
{
    Q_OBJECT

private slots:
    void bothSwitchTogether()
    {
        SyncedBoxes boxes(2);
        if (!boxes.isReady())
            QSKIP(qPrintable(boxes.errorString()));
        boxes.start();
        for (int box = 0; box < 2; ++box)
            QVERIFY2(boxes.player(box).waitForOutput(QStringLiteral("Applying new playlist"), 30000),
                     qPrintable(boxes.player(box).output()));
        // "box-a" ranks first and leads; "box-b" follows it. Each box is a
        // candidate for the whole heartbeat timeout first; a loaded machine
        // can stall both players for seconds more.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !boxes.player(0).timesOf(QStringLiteral("Current state changed to: Leader")).isEmpty(),
            qPrintable(boxes.player(0).output().right(3000)), 40000);
        // A box that joins follows on its leader's heartbeat and is in sync
        // from the next one: a switch of its own spot's clock in between, or
        // the first spot its playlist shows, is not commanded. From its first
        // commanded switch on, every switch is.
        QTRY_VERIFY2_WITH_TIMEOUT(!boxes.player(1).timesOf(SyncedBoxes::commandLine()).isEmpty(),
                                  qPrintable(boxes.player(1).output().right(3000)), 60000);
        const int before = boxes.player(1).timesOf(SyncedBoxes::switchLine()).size();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.player(1).timesOf(SyncedBoxes::switchLine()).size() >= before + 4, 60000);
        // Both may lead for a moment at the start, before they heard each other.
        const QList<qint64> led = boxes.player(1).timesOf(QStringLiteral("Current state changed to: Leader"));
        const QList<qint64> followed = boxes.player(1).timesOf(QStringLiteral("Current state changed to: Follower"));
        QVERIFY(!followed.isEmpty());
        QVERIFY(led.isEmpty() || led.last() <= followed.last());
        // The follower switched on the leader's command, not on its own clock...
        const SyncedBoxes::FollowerSwitches switches = boxes.followerSwitches();
        const bool commanded = switches.own == 0 && switches.commanded >= 4;
        if (!commanded) // a failure message is cut at 1 kB
            qInfo().noquote() << QStringLiteral("The follower's sync lines:\n") + boxes.followerLog();
        QVERIFY2(commanded,
                 qPrintable(QStringLiteral("%1 commanded switches, %2 on its own clock (its sync lines are above)")
                                .arg(switches.commanded)
                                .arg(switches.own)));
        // ...and so with it: spots of 2 s, switches a quarter of that apart are not together.
        // The times are when this process read the lines: a loaded machine
        // can hold one back, so the typical switch counts, not the worst.
        QList<qint64> skews = boxes.skews().mid(before);
        QVERIFY(!skews.isEmpty());
        std::sort(skews.begin(), skews.end());
        QString all;
        for (qint64 skew : qAsConst(skews))
            all += QString::number(skew) + QLatin1Char(' ');
        QVERIFY2(skews.at(skews.size() / 2) < 500, qPrintable(all));
    }
};

OV_TEST_MAIN(TestPlayerSync)

#include "tst_playersync.moc"

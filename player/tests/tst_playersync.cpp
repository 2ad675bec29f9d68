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
        // "box-a" ranks first and leads; "box-b" follows it.
        QTRY_VERIFY2_WITH_TIMEOUT(!boxes.player(0).timesOf(QStringLiteral("Current state changed to: Leader")).isEmpty(),
                                  qPrintable(boxes.player(0).output().right(3000)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !boxes.player(1).timesOf(QStringLiteral("Current state changed to: Follower")).isEmpty(), 20000);
        const int before = boxes.player(1).timesOf(SyncedBoxes::switchLine()).size();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.player(1).timesOf(SyncedBoxes::switchLine()).size() >= before + 4, 30000);
        // Both may lead for a moment at the start, before they heard each other.
        const QList<qint64> led = boxes.player(1).timesOf(QStringLiteral("Current state changed to: Leader"));
        const QList<qint64> followed = boxes.player(1).timesOf(QStringLiteral("Current state changed to: Follower"));
        QVERIFY(led.isEmpty() || led.last() <= followed.last());
        // The follower switched on the leader's command, not on its own clock...
        QVERIFY(boxes.player(1).timesOf(QStringLiteral("Triggering synced SWITCH to next spot")).size() >= 4);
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

// The real watchdog over five real tools while some of them are killed at
// random for about a minute. The seed is printed; OV_CHAOS_SEED repeats a
// run and OV_CHAOS_SECONDS changes its length.
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include "watchdogrun.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

class TestOverseerChaos : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { faketools::removeAll(); }
    void killedToolsComeBackAndOthersAreLeftAlone();
};

void TestOverseerChaos::killedToolsComeBackAndOthersAreLeftAlone()
{
    ov::test::PrivateBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    QTemporaryDir files;
    faketools::useLog(files.filePath(QStringLiteral("tools.log")));
    QVERIFY(storeSetting(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("abc")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("HEARTBEAT_FACTOR"), QStringLiteral("1")));
    // A restarted tool is judged by its heartbeats only once one counts (one
    // per 10 s): the restart timeout leaves room for a few kills in a row.
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("HEARTBEAT_RESTART"), QStringLiteral("30")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_VIGIL"), QStringLiteral("true")));
    QVERIFY(writeManifest({}));

    const QStringList tools{QStringLiteral("ovPlayer"), QStringLiteral("ovDownlink"), QStringLiteral("ovUpdater"),
                            QStringLiteral("ovServer"), QStringLiteral("ovVigil")};
    // The last two are never killed.
    const QStringList victims = tools.mid(0, 3);
    for (const QString &tool : tools)
        QVERIFY(faketools::install(tool, {QStringLiteral("--heartbeat"), QStringLiteral("500")}));

    QProcessEnvironment env = bus.environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nomisc,nowatson,nonet,nosyslog"));
    env.insert(QStringLiteral("OV_TESTRUN_PASS_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("OV_TESTRUN_STOP_MS"), QStringLiteral("2000"));
    env.insert(QStringLiteral("OV_TESTRUN_UPTIME"), QStringLiteral("1000"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    env.remove(QStringLiteral("DISPLAY"));
    WatchdogRun watchdog(env);
    QVERIFY(watchdog.start());
    for (const QString &tool : tools)
        QTRY_VERIFY_WITH_TIMEOUT(faketools::pidOnBus(tool) > 0, 10000);
    QMap<QString, qint64> firstPids;
    for (const QString &tool : tools)
        firstPids.insert(tool, faketools::pid(tool));

    const quint32 seed = qEnvironmentVariableIsSet("OV_CHAOS_SEED")
                             ? qEnvironmentVariable("OV_CHAOS_SEED").toUInt()
                             : quint32(QDateTime::currentMSecsSinceEpoch());
    const int seconds = qEnvironmentVariableIsSet("OV_CHAOS_SECONDS") ? qEnvironmentVariableIntValue("OV_CHAOS_SECONDS")
                                                                       : 60;
    qInfo("chaos seed %u, %d s", seed, seconds);
    QRandomGenerator random(seed);
    QMap<QString, int> kills;
    QElapsedTimer run;
    run.start();
    QDBusInterface *client = OverseerClient::interface();
    while (run.elapsed() < seconds * 1000) {
        QTest::qWait(static_cast<int>(random.bounded(200, 2500)));
        const QString victim = victims.at(static_cast<int>(random.bounded(victims.size())));
        const qint64 pid = faketools::pid(victim);
        if (pid <= 0 || !DBusUtils::isToolRunning(victim))
            continue;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ++kills[victim];
        // Back within one pass plus its start (a loaded machine, sanitizers:
        // a start may take a few seconds): a new process owns the name.
        const QString busName = DBusUtils::toolBusName(victim);
        // One look at the tool's pid per try: two could see the killed
        // process in the first and nothing yet in the second.
        const auto back = [&victim, &busName, pid] {
            const qint64 now = faketools::pid(victim);
            return now > 0 && now != pid && DBusUtils::isToolRunning(victim) && DBusUtils::servicePid(busName) == now;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(back(), qPrintable(QStringLiteral("%1 not back (seed %2)").arg(victim).arg(seed)),
                                  8000);
        QElapsedTimer answer;
        answer.start();
        // Refused (the test is no program of the box), but answered.
        const QDBusMessage reply = client->call(QStringLiteral("inhibitCheckingSync"), QStringLiteral("nope"), true);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QVERIFY2(answer.elapsed() < 3000, "a synchronous call took too long");
    }
    for (const QString &tool : tools)
        qInfo("%s: %d kills, %d starts", qUtf8Printable(tool), kills.value(tool), faketools::starts(tool));
    for (const QString &tool : tools)
        QCOMPARE(faketools::starts(tool), kills.value(tool) + 1);
    for (const QString &tool : tools.mid(3))
        QCOMPARE(faketools::pid(tool), firstPids.value(tool));
    QCOMPARE(watchdog.machineLines(), QStringList{});
    QCOMPARE(watchdog.stop(), 0);
}

OV_TEST_MAIN(TestOverseerChaos)
#include "tst_overseerchaos.moc"

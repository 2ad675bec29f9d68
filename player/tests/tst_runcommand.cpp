#include "testsupport/childlog.h"
#include "testsupport/runcommandbox.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// Everything the box's players logged so far.
QString playerLog(const QString &data)
{
    return QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovPlayer")));
}

QByteArray machineRequests(const QString &data)
{
    QFile file(data + QStringLiteral("/logs/machine-requests.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRunCommand : public QObject
{
    Q_OBJECT

private slots:
    void runsTheBoxAndStopsWhatItStarted();
};

void TestRunCommand::runsTheBoxAndStopsWhatItStarted()
{
    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QString data = box.dataRoot();
    QProcess &run = box.run();
    QByteArray said;
    QVERIFY2(box.start(box.environment(), &said), said.constData());
    QVERIFY2(said.contains("no display; started Xvfb"), said.constData());

    // The chain of a box: the supervisor starts ovdbus and the watchdog, the
    // watchdog the web server and the player (services the supervisor never
    // starts itself).
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovOverseer")) > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovServer")) > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovPlayer")) > 0, 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(playerLog(data).contains(QLatin1String("/media/default.png' in ImagePlayerController")),
                              qPrintable(playerLog(data).right(2000)), 30000);
    // Each owner is a process of the box; a tool the watchdog restarts on a
    // loaded machine changes its owner meanwhile, so each is asked again.
    for (const QString &tool : {QStringLiteral("ovOverseer"), QStringLiteral("ovServer"), QStringLiteral("ovPlayer")})
        QTRY_VERIFY2_WITH_TIMEOUT(box.processes().contains(box.toolOwner(tool)), qPrintable(tool), 15000);
    QVERIFY(box.processes().contains(box.busDaemon()));
    // The watchdog opened the box's ports at its start: in the command's
    // stand-in, never in the machine's firewall.
    QVERIFY2(machineRequests(data).contains("firewall alone (nft "), machineRequests(data).constData());
    QCOMPARE(box.nftCalls(), QStringList());

    run.terminate();
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    // Nothing of the box is left: not the X server, the supervisor, the bus
    // daemon, the watchdog or a tool it started.
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_runcommand.moc"

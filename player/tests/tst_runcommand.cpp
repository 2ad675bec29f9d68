#include "testsupport/childlog.h"
#include "testsupport/processtree.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Everything the box's players logged so far.
QString playerLog(const QString &boxRoot)
{
    return QString::fromUtf8(ov::test::logFolderText(boxRoot + QStringLiteral("/opt/orvanta/data/logs/ovPlayer")));
}

bool playerOnBoxBus(const QString &boxRoot)
{
    const QString socket = boxRoot + QStringLiteral("/opt/orvanta/data/run/ovbus");
    if (!QFile::exists(socket))
        return false;
    const QString name = QStringLiteral("run-command-test");
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, name);
        owned = bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovPlayer"));
    }
    QDBusConnection::disconnectFromBus(name);
    return owned;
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
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString boxRoot = folder.filePath(QStringLiteral("box"));
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display: the command starts its own X server.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("OV_RUN_NO_BUILD"), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {qEnvironmentVariable("OV_RUN_SCRIPT"), boxRoot});
    QVERIFY(run.waitForStarted());

    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += run.readAll()).contains("Ctrl-C stops the box") || run.state() != QProcess::Running, 60000);
    QVERIFY2(run.state() == QProcess::Running, said.constData());
    QVERIFY2(said.contains("no display; started Xvfb"), said.constData());
    const QList<qint64> started = ov::test::childProcesses(run.processId());
    QVERIFY(started.size() >= 3); // the X server, the bus daemon, a player
    QTRY_VERIFY_WITH_TIMEOUT(playerOnBoxBus(boxRoot), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        playerLog(boxRoot).contains(QLatin1String("/media/default.png' in ImagePlayerController")),
        qPrintable(playerLog(boxRoot).right(2000)), 30000);

    run.terminate();
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    for (qint64 pid : started)
        QTRY_VERIFY2_WITH_TIMEOUT(!ov::test::processAlive(pid),
                                  qPrintable(QStringLiteral("process %1 still runs").arg(pid)), 10000);
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_runcommand.moc"

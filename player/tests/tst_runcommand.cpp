#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// The processes the command started itself (the kernel's list of its children).
QList<qint64> childrenOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    for (const QByteArray &field : fields) {
        if (!field.isEmpty())
            pids << field.toLongLong();
    }
    return pids;
}

bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// Everything the box's players logged so far.
QString playerLog(const QString &boxRoot)
{
    QString text;
    QDir dir(boxRoot + QStringLiteral("/opt/orvanta/data/logs/ovPlayer"));
    for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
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
    const QList<qint64> started = childrenOf(run.processId());
    QVERIFY(started.size() >= 3); // the X server, the bus daemon, a player
    QTRY_VERIFY_WITH_TIMEOUT(playerOnBoxBus(boxRoot), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        playerLog(boxRoot).contains(QLatin1String("/media/default.png' in ImagePlayerController")),
        qPrintable(playerLog(boxRoot).right(2000)), 30000);

    run.terminate();
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    for (qint64 pid : started)
        QTRY_VERIFY2_WITH_TIMEOUT(!alive(pid), qPrintable(QStringLiteral("process %1 still runs").arg(pid)), 10000);
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_runcommand.moc"

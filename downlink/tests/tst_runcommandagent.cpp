// The run command given the address scripts/cms-standin prints: the
// watchdog starts the agent beside the web server and players, the agent
// talks to that stand-in, and goes with everything else the command started
// when the command is stopped.
#include "testsupport/childlog.h"
#include "testsupport/runcommandbox.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString agentLog(const QString &data)
{
    return QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovDownlink")));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRunCommandAgent : public QObject
{
    Q_OBJECT

private slots:
    void startsTheAgentAgainstTheServer();
};

void TestRunCommandAgent::startsTheAgentAgainstTheServer()
{
    // The demo server the README names, in a folder of its own.
    QTemporaryDir standinFolder;
    QVERIFY(standinFolder.isValid());
    QProcess standin;
    standin.start(QStringLiteral("bash"), {qEnvironmentVariable("OV_CMS_STANDIN_SCRIPT"), standinFolder.path()});
    QVERIFY(standin.waitForStarted());
    QByteArray announced;
    QTRY_VERIFY_WITH_TIMEOUT((announced += standin.readAllStandardOutput()).contains('\n')
                                     || standin.state() != QProcess::Running,
                             30000);
    const QByteArray firstLine = announced.left(announced.indexOf('\n'));
    QVERIFY2(firstLine.startsWith("SERVER="), announced.constData());
    const QString serverAddress = QString::fromLatin1(firstLine.mid(7));

    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QString data = box.dataRoot();
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("OV_RUN_SERVER"), serverAddress);
    QProcess &run = box.run();
    QByteArray said;
    QVERIFY2(box.start(env, &said), said.constData());
    QVERIFY2(said.contains("run: agent ovDownlink against " + serverAddress.toUtf8()), said.constData());

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QTRY_VERIFY2_WITH_TIMEOUT(agentLog(data).contains(QLatin1String("Server version 11.3")),
                              qPrintable(agentLog(data).right(3000)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(data + QStringLiteral("/.last_server_connection")).isEmpty(), 10000);
    const QDateTime stamp = QDateTime::fromString(
            QString::fromLatin1(readFile(data + QStringLiteral("/.last_server_connection"))),
            QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY(stamp.toSecsSinceEpoch() >= before - 60);
    // The machine's time service was asked through the stand-in command only.
    QVERIFY2(agentLog(data).contains(QLatin1String("run: the box left the machine's time service alone "
                                                   "(timedatectl set-ntp false)")),
             qPrintable(agentLog(data).right(3000)));

    const qint64 agent = box.toolOwner(QStringLiteral("ovDownlink"));
    QVERIFY(agent > 0);
    QVERIFY(box.processes().contains(agent));

    run.terminate();
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);

    standin.terminate();
    QVERIFY(standin.waitForFinished(15000));
}

QTEST_GUILESS_MAIN(TestRunCommandAgent)
#include "tst_runcommandagent.moc"

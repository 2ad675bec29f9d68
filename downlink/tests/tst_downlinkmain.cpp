// ovDownlink as a process (the test runner with the machine recorder) on a
// private bus against the content-server stand-in: refusals at start, the
// single instance, the exits with their time file, the clock guard, the
// offline exit and the start-up work on notifications and playlists.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "base/terminationcontroller.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"
#include "stores/anmwriter.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <memory>
#include <thread>

#include <signal.h>

namespace {

const QString busName = QStringLiteral("com.orvanta.tools.ovDownlink");

QString timeFile()
{
    return QString::fromStdString(paths::getTimeFile());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName);
}

} // namespace

class TestDownlinkMain : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    std::unique_ptr<QProcess> m_agent;
    int m_logOffset = 0;

    // Stores settings of the agent as another program would.
    void set(const QString &key, const QString &value)
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setValue(QStringLiteral("Downlink"), key, value);
        QVERIFY(config->writeToDatabase());
    }

    QProcess *start(const QStringList &arguments = {})
    {
        m_logOffset = ov::test::childLog(QStringLiteral("ovDownlink")).size();
        m_agent = std::make_unique<QProcess>();
        QProcessEnvironment environment = ov::test::environmentAsStarter();
        environment.insert(QStringLiteral("OV_TESTRUN_MONITOR_MS"), QStringLiteral("300,1000,50"));
        environment.insert(QStringLiteral("OV_TESTRUN_TASK_INTERVAL"), QStringLiteral("1"));
        m_agent->setProcessEnvironment(environment);
        m_agent->start(ov::test::helperPath(QStringLiteral("downlink_testrun")), arguments);
        return m_agent.get();
    }

    // Starts the agent and waits until it owns its name.
    bool startRunning()
    {
        start();
        return QTest::qWaitFor([this] { return nameOwned() || m_agent->state() == QProcess::NotRunning; }, 20000)
               && nameOwned();
    }

    // What the agent logged since the last start.
    QString log() const
    {
        return QString::fromUtf8(ov::test::childLog(QStringLiteral("ovDownlink")).mid(m_logOffset));
    }

    bool finish(int timeoutMs = 15000)
    {
        return m_agent->waitForFinished(timeoutMs);
    }

    void stopAgent()
    {
        if (m_agent && m_agent->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_agent->processId()), SIGTERM);
            if (!m_agent->waitForFinished(10000))
                m_agent->kill();
            m_agent->waitForFinished(5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        QVERIFY(m_server.start());
        QVERIFY(DownlinkConfig::instance());
    }

    void init()
    {
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}"));
        set(BOXID, QStringLiteral("box-1"));
        set(SERVER, m_server.hostAndPort());
        set(SEND_ANM, QStringLiteral("false"));
        set(FULL_PLAYLIST_ONLY, QStringLiteral("true"));
        set(OFFLINE_PLAYER, QStringLiteral("false"));
        set(MAX_OFFLINE_TIME, QStringLiteral("3600"));
        set(MAX_FAILED_SOAP_CHECKS, QStringLiteral("10"));
        QFile::remove(timeFile());
    }

    void cleanup() { stopAgent(); }

    void unconfiguredBoxEndsQuietly()
    {
        set(BOXID, QStringLiteral("system"));
        QDBusServiceWatcher watcher(busName, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        QProcess *agent = start();
        QVERIFY(finish());
        QCOMPARE(agent->exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent->exitCode(), 0);
        QVERIFY2(log().contains(QLatin1String("The boxid is not yet configured. Terminating.")), qPrintable(log()));
        // A round trip to the daemon: an announcement of a name owned for a
        // moment has arrived by now.
        QVERIFY(!nameOwned());
        QCoreApplication::processEvents();
        QCOMPARE(registered.count(), 0);
        QCOMPARE(readFile(timeFile()), QByteArray("<missing>"));
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("runs");
        QTest::newRow("unset-address") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("with-trailing-blank") << QStringLiteral("0.0.0.0 ") << true;
    }

    void serverAddress()
    {
        QFETCH(QString, server);
        QFETCH(bool, runs);
        set(SERVER, server);
        if (runs) {
            QVERIFY(startRunning());
            return;
        }
        QProcess *agent = start();
        QVERIFY(finish());
        QCOMPARE(agent->exitCode(), 1);
        // The logger has standard error written into the program's log.
        QVERIFY2(log().contains(QLatin1String("\nNo valid server name or IP could be found.\n")), qPrintable(log()));
        QCOMPARE(readFile(timeFile()), QByteArray("<missing>"));
    }

    void runsAsSingleInstance()
    {
        writeFile(timeFile(), "1000");
        QVERIFY(startRunning());
        QDBusInterface downloads(busName, QStringLiteral("/"), QStringLiteral("com.orvanta.tools.ovDownlink.DownloadInfo"));
        QDBusReply<int> count = downloads.call(QStringLiteral("getNumberOfDownloads"));
        QVERIFY2(count.isValid(), qPrintable(count.error().message()));
        QCOMPARE(count.value(), 0);

        QProcess second;
        second.setProcessEnvironment(ov::test::environmentAsStarter());
        second.start(ov::test::helperPath(QStringLiteral("downlink_testrun")), QStringList());
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(readFile(timeFile()), QByteArray("1000"));
        QVERIFY(nameOwned());
    }

    void exits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("writesTimeFile");
        QTest::newRow("sigterm") << QStringLiteral("sigterm") << true;
        QTest::newRow("quit-message") << QStringLiteral("quit-message") << true;
        // -q ends the running instance by force: no orderly exit, no stamp.
        QTest::newRow("quit-switch") << QStringLiteral("quit-switch") << false;
    }

    void exits()
    {
        QFETCH(QString, how);
        QFETCH(bool, writesTimeFile);
        QVERIFY(startRunning());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        if (how == QLatin1String("quit-switch")) {
            const ov::test::ProcessResult quit = ov::test::runProgram(qEnvironmentVariable("OV_DOWNLINK_PROGRAM"),
                                                                      {QStringLiteral("-q")});
            QVERIFY(quit.finished);
            QCOMPARE(quit.exitCode, 0);
            QVERIFY(finish());
            QCOMPARE(readFile(timeFile()), QByteArray("<missing>"));
            return;
        }
        if (how == QLatin1String("sigterm")) {
            ::kill(pid_t(m_agent->processId()), SIGTERM);
            QVERIFY(finish());
        } else {
            TerminationController starter(pid_t(m_agent->processId()), "ovDownlink");
            std::thread sender([&starter] { starter.run(); });
            starter.requestQuit();
            const bool ended = finish();
            starter.stop();
            sender.join();
            QVERIFY(ended);
        }
        QVERIFY2(m_agent->exitStatus() == QProcess::NormalExit, qPrintable(log().right(2000)));
        QCOMPARE(m_agent->exitCode(), 0);
        QVERIFY(writesTimeFile);
        const QByteArray stamp = readFile(timeFile());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(stamp)).hasMatch(),
                 stamp.constData());
        QVERIFY(stamp.toLongLong() >= before - 1);
        QVERIFY(stamp.toLongLong() <= QDateTime::currentSecsSinceEpoch());
    }

    void clockGuard_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>": no file
        QTest::addColumn<qint64>("setTo");       // 0: the clock is left alone
        const qint64 ahead = QDateTime::currentSecsSinceEpoch() + 100;
        QTest::newRow("100-s-ahead") << QByteArray::number(ahead) << ahead;
        QTest::newRow("after-2038") << QByteArray("4102444800") << qint64(4102444800);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(0);
        QTest::newRow("text") << QByteArray("abc") << qint64(0);
        QTest::newRow("empty-file") << QByteArray() << qint64(0);
        QTest::newRow("no-file") << QByteArray("<missing>") << qint64(0);
        QTest::newRow("in-the-past") << QByteArray("1000") << qint64(0);
    }

    void clockGuard()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, setTo);
        if (content != "<missing>")
            writeFile(timeFile(), content);
        QVERIFY(startRunning());
        // The guard runs before the name is claimed, so its record is out;
        // the runner's standard output goes into the program's log.
        const QString machine = log();
        if (setTo == 0) {
            QVERIFY2(!machine.contains(QLatin1String("machine: clock")), qPrintable(machine));
            return;
        }
        QVERIFY2(machine.contains(QStringLiteral("machine: clock %1\n").arg(setTo)), qPrintable(machine));
        const QRegularExpression warning(QStringLiteral(
                "Local time '[0-9]+' is less than last known local time '%1'\\. Setting local time to last known time\\.")
                                                 .arg(setTo));
        QVERIFY2(warning.match(log()).hasMatch(), qPrintable(log()));
    }

    void offlineTooLong()
    {
        set(MAX_OFFLINE_TIME, QStringLiteral("2"));
        m_server.setScenario(QByteArrayLiteral("{\"mode\":\"raw\",\"status\":500,\"body\":\"down\"}"));
        QProcess *agent = start();
        QVERIFY(finish(20000));
        QCOMPARE(agent->exitCode(), 1);
        QVERIFY2(log().contains(QLatin1String("Downlink has been offline for a long time. Presuming error... Quitting...")),
                 qPrintable(log()));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(readFile(timeFile()))).hasMatch(),
                 readFile(timeFile()).constData());
    }

    void offlineAllowed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("offline-player") << QStringLiteral("OFFLINE_PLAYER") << QStringLiteral("true");
        QTest::newRow("no-limit") << QStringLiteral("MAX_OFFLINE_TIME") << QStringLiteral("0");
    }

    void offlineAllowed()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        set(MAX_OFFLINE_TIME, QStringLiteral("2"));
        set(key, value);
        m_server.setScenario(QByteArrayLiteral("{\"mode\":\"raw\",\"status\":500,\"body\":\"down\"}"));
        const int before = m_server.requestCount();
        QVERIFY(startRunning());
        // Probes every 300 ms: well past the two seconds of the limit.
        QVERIFY(m_server.waitForRequest(before + 12, 20000));
        QCOMPARE(m_agent->state(), QProcess::Running);
        QVERIFY(!log().contains(QLatin1String("Downlink has been offline for a long time")));
    }

    // The monitor keeps the box online (its probes are answered), but every
    // status check of the main loop fails: the third ends the agent.
    void failedStatusChecks()
    {
        set(MAX_FAILED_SOAP_CHECKS, QStringLiteral("3"));
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        const int before = m_server.requestCount();
        QProcess *agent = start();
        QVERIFY(finish(30000));
        QCOMPARE(agent->exitCode(), 1);
        const QString text = log();
        QCOMPARE(text.count(QLatin1String("Cannot proceed in mainLoop due to lost soap connection to the server.")), 3);
        QVERIFY2(text.contains(QLatin1String("About to quit Downlink due to possibly corrupt SOAP connection to the "
                                             "server (comparing to REST connection)")),
                 qPrintable(text));
        // The monitor's first probe, then per failure the check and a probe.
        QVERIFY(m_server.requestCount() - before >= 7);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(readFile(timeFile()))).hasMatch(),
                 readFile(timeFile()).constData());
    }

    void notificationsAtStart_data()
    {
        QTest::addColumn<QString>("sendAnm");
        QTest::addColumn<int>("rowsLeft");
        QTest::newRow("not-sent-emptied") << QStringLiteral("false") << 0;
        QTest::newRow("sent-kept") << QStringLiteral("true") << 1;
    }

    void notificationsAtStart()
    {
        QFETCH(QString, sendAnm);
        QFETCH(int, rowsLeft);
        set(SEND_ANM, sendAnm);
        AnmWriter *anm = AnmWriter::instance();
        anm->clearAll();
        anm->writeMessage(AnmMessage(2, 7, 10));
        QVERIFY(startRunning());
        QSqlQuery count = anm->run(QStringLiteral("count"), QStringLiteral("SELECT COUNT(*) FROM notification"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), rowsLeft);
    }

    void stagedPlaylistAtStart_data()
    {
        QTest::addColumn<QString>("fullPlaylistOnly");
        QTest::addColumn<bool>("activated");
        QTest::newRow("forced") << QStringLiteral("false") << true;
        QTest::newRow("waits-for-content") << QStringLiteral("true") << false;
    }

    void stagedPlaylistAtStart()
    {
        QFETCH(QString, fullPlaylistOnly);
        QFETCH(bool, activated);
        set(FULL_PLAYLIST_ONLY, fullPlaylistOnly);
        const QString folder = QString::fromStdString(paths::getPlaylistDir());
        QVERIFY(QDir().mkpath(folder));
        QFile::remove(folder + QStringLiteral("default-1.xml"));
        QFile::remove(folder + QStringLiteral("default-1.xml.tmp"));
        QVERIFY(QFile::copy(QStringLiteral(OV_PLAYLIST_FIXTURES "/content-missing.xml"),
                            folder + QStringLiteral("default-1.xml.tmp")));
        const int before = m_server.requestCount();
        QVERIFY(startRunning());
        // The monitor's first probe comes after the start-up steps.
        QVERIFY(m_server.waitForRequest(before));
        QCOMPARE(QFile::exists(folder + QStringLiteral("default-1.xml")), activated);
        QCOMPARE(QFile::exists(folder + QStringLiteral("default-1.xml.tmp")), !activated);
    }
};

OV_TEST_MAIN(TestDownlinkMain)
#include "tst_downlinkmain.moc"

// ovDownlink as a process (the test runner with the machine recorder) on a
// private bus against the content-server stand-in: refusals at start, the
// single instance, the exits with their time file, the clock guard, the
// offline exit and the start-up work on notifications and playlists.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "base/terminationcontroller.h"
#include "downlink/downlinkconfig.h"
#include "localdb/statswriter.h"
#include "netclient/filedownloader.h"
#include "settings/settingkeys.h"
#include "standincalls.h"
#include "stores/anmwriter.h"
#include "stores/reportstorage.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/fakescreencontroller.h"
#include "testsupport/hostilesoapreplies.h"
#include "testsupport/privatebus.h"
#include "testsupport/smallvolume.h"
#include "testsupport/subprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <thread>

#include <signal.h>

namespace {

// Owning this name on the session bus is the sign the cases use for an agent that is up.
const QString busName = QStringLiteral("com.orvanta.tools.ovDownlink");

// Holds seconds since the epoch as decimal digits; the cases write it to steer the clock guard and
// read it to see how the agent ended.
QString timeFile()
{
    return QString::fromStdString(paths::getTimeFile());
}

// A file that cannot be opened gives "<missing>", so that an absent file and an empty one stay
// distinct. clockGuard_data() uses the same text to ask for no file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Does not create the folder, which has to exist. A failed check returns from the helper only,
// with the case marked as failed.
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

// Each case puts settings into the shared store, starts the agent as a child process and judges it
// from outside: by its bus name, its exit code, its log, the requests the server recorded and the
// files it left. The members are destroyed in reverse order, so the process object goes before the
// server and the bus it talks to.
class TestDownlinkMain : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // One server serves all cases, so a case that counts requests or calls notes the number before
    // the start and looks at what came after it.
    ov::test::ContentServer m_server;
    std::unique_ptr<QProcess> m_agent;
    // The log's size in bytes at the last start; log() cuts there, so output of earlier agents
    // cannot satisfy a check.
    int m_logOffset = 0;
    // The agent runs with this volume's limit when it has one.
    const ov::test::SmallVolume *m_volume = nullptr;

    // Stores settings of the agent as another program would.
    void set(const QString &key, const QString &value)
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setValue(QStringLiteral("Downlink"), key, value);
        // The agent is another process and sees what is in the database, not this object's memory,
        // so the value has to be written out before the start.
        QVERIFY(config->writeToDatabase());
    }

    // The test runner unless program names another (the shipped program).
    QProcess *start(const QStringList &arguments = {}, const QString &fixedScale = QString(),
                    const QString &program = QString())
    {
        // Taken before the process exists, so that its first line is already counted as new.
        m_logOffset = ov::test::childLog(QStringLiteral("ovDownlink")).size();
        // Replaces the previous process object, and a QProcess that is destroyed while running
        // kills its program. A case that starts the agent twice therefore calls stopAgent() in
        // between.
        m_agent = std::make_unique<QProcess>();
        QProcessEnvironment environment = ov::test::environmentAsStarter();
        // Short periods for the monitor and the main loop; offlineAllowed() counts on a probe
        // every 300 ms.
        environment.insert(QStringLiteral("OV_TESTRUN_MONITOR_MS"), QStringLiteral("300,1000,50"));
        environment.insert(QStringLiteral("OV_TESTRUN_TASK_INTERVAL"), QStringLiteral("1"));
        // Without a value the variable stays unset, and the runner keeps its fixed periods as they
        // are.
        if (!fixedScale.isEmpty())
            environment.insert(QStringLiteral("OV_TESTRUN_FIXED_SCALE"), fixedScale);
        m_agent->setProcessEnvironment(environment);
        const QString path = program.isEmpty() ? ov::test::helperPath(QStringLiteral("downlink_testrun")) : program;
        // With a volume set, its own program and arguments are started, and these wrap the agent's
        // path and arguments.
        if (m_volume)
            m_agent->start(m_volume->program(path), m_volume->arguments(path, arguments));
        else
            m_agent->start(path, arguments);
        // The object stays owned by m_agent, so the pointer is good until the next start().
        return m_agent.get();
    }

    // Starts the agent and waits until it owns its name.
    bool startRunning(const QString &fixedScale = QString(), const QString &program = QString())
    {
        start({}, fixedScale, program);
        // The wait also ends when the process does, so an agent that refuses to start fails the
        // case at once and not after 20 seconds. Because of that second way out the name has to be
        // asked for once more.
        return QTest::qWaitFor([this] { return nameOwned() || m_agent->state() == QProcess::NotRunning; }, 20000)
               && nameOwned();
    }

    // What the agent logged since the last start.
    QString log() const
    {
        return QString::fromUtf8(ov::test::childLog(QStringLiteral("ovDownlink")).mid(m_logOffset));
    }

    // False means a timeout, but QProcess also answers false when it has already noticed the end
    // of the program. Call it without running the event loop between the agent's end and this
    // wait.
    bool finish(int timeoutMs = 15000)
    {
        return m_agent->waitForFinished(timeoutMs);
    }

    // Asks for an orderly end first and kills after 10 seconds without one. It does nothing to an
    // agent that has already ended, so the cases may call it themselves although cleanup() calls
    // it again.
    void stopAgent()
    {
        if (m_agent && m_agent->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_agent->processId()), SIGTERM);
            if (!m_agent->waitForFinished(10000))
                m_agent->kill();
            m_agent->waitForFinished(5000);
        }
        // The bus may release the name a little after the process has gone. Without this wait the
        // next startRunning() could take the old owner for the new agent.
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The private bus has to stand before the first use of QDBusConnection::sessionBus(),
        // which connects once and keeps that connection for the process.
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        QVERIFY(m_server.start());
        QVERIFY(DownlinkConfig::instance());
    }

    // Puts the settings that the cases change back to a common ground, because the store outlives
    // each case. Settings not listed here carry over: boxIdChangeEndsTheAgent() and
    // contentFilesOnASmallVolume() shorten I_ACTION_LIST to 1 and so set it to 120 themselves
    // afterwards.
    void init()
    {
        // Answers the status check with true, so an agent started without further arrangements
        // counts as connected.
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}"));
        set(BOXID, QStringLiteral("box-1"));
        set(SERVER, m_server.hostAndPort());
        set(SEND_ANM, QStringLiteral("false"));
        set(FULL_PLAYLIST_ONLY, QStringLiteral("true"));
        set(OFFLINE_PLAYER, QStringLiteral("false"));
        set(MAX_OFFLINE_TIME, QStringLiteral("3600"));
        set(MAX_FAILED_SOAP_CHECKS, QStringLiteral("10"));
        set(SOAP_MAX_REPLY_DEPTH, QStringLiteral("1000"));
        // With the file gone, a time file found after the run was written by the agent or by the
        // case itself.
        QFile::remove(timeFile());
    }

    // Picks the key uploads out of the recorded REST requests, oldest first as recorded. It stands
    // among the test slots but is not run as a case, because Qt Test runs just the slots that
    // return void.
    QList<QJsonObject> registrations() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &record : m_server.restRecords()) {
            if (record.value(QStringLiteral("path")).toString() == QLatin1String("/kw5/WebServices/HE/api/box/publicKey"))
                found << record;
        }
        return found;
    }

    // Qt Test calls this after a failed case too, so an agent left running by an early return does
    // not hold the bus name against the next one.
    void cleanup() { stopAgent(); }

    void unconfiguredBoxEndsQuietly()
    {
        set(BOXID, QStringLiteral("system"));
        // Watches from before the start, because a name that was claimed and given up again would
        // no longer show in nameOwned() once the agent has ended.
        QDBusServiceWatcher watcher(busName, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        QProcess *agent = start();
        QVERIFY(finish());
        QCOMPARE(agent->exitStatus(), QProcess::NormalExit);
        // A box without an id is a normal state and ends with 0, unlike the missing server address
        // in serverAddress(), which ends with 1.
        QCOMPARE(agent->exitCode(), 0);
        QVERIFY2(log().contains(QLatin1String("The boxid is not yet configured. Terminating.")), qPrintable(log()));
        // A round trip to the daemon: an announcement of a name owned for a
        // moment has arrived by now.
        QVERIFY(!nameOwned());
        // Delivers the signals that have arrived but are still queued; without it the count below
        // could be 0 just because nothing was dispatched yet.
        QCoreApplication::processEvents();
        QCOMPARE(registered.count(), 0);
        // init() removed the file, so this shows that an agent refusing at start leaves no stamp.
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

    // An address that is accepted has to lead to an owned bus name; a refused one to exit code 1,
    // the message in the log and no time file.
    void serverAddress()
    {
        QFETCH(QString, server);
        QFETCH(bool, runs);
        set(SERVER, server);
        // Owning the name is all that is asked of this row; cleanup() ends the agent.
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
        // A time long past, so the clock guard leaves the clock alone, and a content that a stamp
        // written by either instance would replace.
        writeFile(timeFile(), "1000");
        QVERIFY(startRunning());
        QDBusInterface downloads(busName, QStringLiteral("/"), QStringLiteral("com.orvanta.tools.ovDownlink.DownloadInfo"));
        // The call has to be answered by the agent itself, so it shows a running service behind
        // the name and not just a claimed name.
        QDBusReply<int> count = downloads.call(QStringLiteral("getNumberOfDownloads"));
        QVERIFY2(count.isValid(), qPrintable(count.error().message()));
        QCOMPARE(count.value(), 0);

        // A process object of its own: start() would replace m_agent and so kill the first
        // instance.
        QProcess second;
        second.setProcessEnvironment(ov::test::environmentAsStarter());
        second.start(ov::test::helperPath(QStringLiteral("downlink_testrun")), QStringList());
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 1);
        // The refused second instance must not stamp the time file on its way out, since the first
        // is still running.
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

    // The two orderly ways share the checks at the end: normal exit, code 0 and a fresh stamp. The
    // switch -q leaves early, as it is expected to write nothing.
    void exits()
    {
        QFETCH(QString, how);
        QFETCH(bool, writesTimeFile);
        QVERIFY(startRunning());
        // The lower bound for the stamp, taken before the agent is asked to end.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        if (how == QLatin1String("quit-switch")) {
            // The shipped program carries the switch, while the instance it ends is the test
            // runner; the two meet under the same name.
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
            // run() occupies a thread of its own, while the quit request is made from this one.
            TerminationController starter(pid_t(m_agent->processId()), "ovDownlink");
            std::thread sender([&starter] { starter.run(); });
            starter.requestQuit();
            // The result is kept and checked after the join. A QVERIFY here could return with the
            // thread still joinable, and destroying such a std::thread ends the whole test
            // program.
            const bool ended = finish();
            starter.stop();
            sender.join();
            QVERIFY(ended);
        }
        QVERIFY2(m_agent->exitStatus() == QProcess::NormalExit, qPrintable(log().right(2000)));
        QCOMPARE(m_agent->exitCode(), 0);
        // Rows that get this far are expected to write the file; a new row with false needs a
        // branch of its own above.
        QVERIFY(writesTimeFile);
        const QByteArray stamp = readFile(timeFile());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(stamp)).hasMatch(),
                 stamp.constData());
        // One second of slack below; above, the stamp may not lie in the future. With before at
        // 5000 and the check made at 5003, values from 4999 to 5003 pass.
        QVERIFY(stamp.toLongLong() >= before - 1);
        QVERIFY(stamp.toLongLong() <= QDateTime::currentSecsSinceEpoch());
    }

    // The rows from zero to no-file give the guard nothing usable, and the last one gives a time
    // already passed; in both groups the clock must stay as it is.
    void clockGuard_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>": no file
        QTest::addColumn<qint64>("setTo");       // 0: the clock is left alone
        // Worked out once, when the table is built. The 100 seconds leave room for the agent's
        // start, so the time is still ahead when the guard reads it.
        const qint64 ahead = QDateTime::currentSecsSinceEpoch() + 100;
        QTest::newRow("100-s-ahead") << QByteArray::number(ahead) << ahead;
        // 4102444800 is above 2147483647, the largest signed 32-bit number, so a time cut to 32
        // bits on its way to the clock would show here.
        QTest::newRow("after-2038") << QByteArray("4102444800") << qint64(4102444800);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(0);
        QTest::newRow("text") << QByteArray("abc") << qint64(0);
        QTest::newRow("empty-file") << QByteArray() << qint64(0);
        QTest::newRow("no-file") << QByteArray("<missing>") << qint64(0);
        QTest::newRow("in-the-past") << QByteArray("1000") << qint64(0);
    }

    // Writes the time file, starts the agent and reads from the log whether the machine recorder
    // was asked to set the clock, and to which second.
    void clockGuard()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, setTo);
        // For the row without a file nothing is needed, as init() has already removed it.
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
        // The line break belongs to the pattern: it pins the end of the number, so a longer one
        // beginning with the same digits does not pass.
        QVERIFY2(machine.contains(QStringLiteral("machine: clock %1\n").arg(setTo)), qPrintable(machine));
        // The local time changes from run to run and is matched as digits; the last known time has
        // to be exactly the one from the file.
        const QRegularExpression warning(QStringLiteral(
                "Local time '[0-9]+' is less than last known local time '%1'\\. Setting local time to last known time\\.")
                                                 .arg(setTo));
        QVERIFY2(warning.match(log()).hasMatch(), qPrintable(log()));
    }

    // With a limit of two seconds and a server that answers 500 to each request, the agent has to
    // give up by itself. It ends with 1 but in order, so unlike a refusal at start it still writes
    // the time file.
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

    // Two settings that each lift the limit: the switch for an offline player, and a limit of 0,
    // which means none.
    void offlineAllowed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("offline-player") << QStringLiteral("OFFLINE_PLAYER") << QStringLiteral("true");
        QTest::newRow("no-limit") << QStringLiteral("MAX_OFFLINE_TIME") << QStringLiteral("0");
    }

    // The case sets the limit to 2 first and the row's own setting second, so in the no-limit row
    // the 0 replaces the 2. The agent then faces the same failing server as in offlineTooLong()
    // and has to stay.
    void offlineAllowed()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        set(MAX_OFFLINE_TIME, QStringLiteral("2"));
        set(key, value);
        m_server.setScenario(QByteArrayLiteral("{\"mode\":\"raw\",\"status\":500,\"body\":\"down\"}"));
        // waitForRequest() counts from zero, as its use for the first probe in
        // stagedPlaylistAtStart() shows. Index before + 12 is thus the thirteenth request, and
        // twelve gaps of 300 ms make 3.6 seconds.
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
        // The call itself is answered, which satisfies the monitor; it is the false inside the
        // reply that the main loop counts as a failure.
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        // The base for the count at the end: one first probe, then three failures with a check and
        // a probe each, makes 1 + 3 × 2 = 7 requests at least.
        const int before = m_server.requestCount();
        QProcess *agent = start();
        QVERIFY(finish(30000));
        QCOMPARE(agent->exitCode(), 1);
        const QString text = log();
        // Exactly three, the value of MAX_FAILED_SOAP_CHECKS here: the agent ends neither one
        // failure early nor one late.
        QCOMPARE(text.count(QLatin1String("Cannot proceed in mainLoop due to lost soap connection to the server.")), 3);
        QVERIFY2(text.contains(QLatin1String("About to quit Downlink due to possibly corrupt SOAP connection to the "
                                             "server (comparing to REST connection)")),
                 qPrintable(text));
        // The monitor's first probe, then per failure the check and a probe.
        QVERIFY(m_server.requestCount() - before >= 7);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(readFile(timeFile()))).hasMatch(),
                 readFile(timeFile()).constData());
    }

    // A server whose every reply nests deeper than the bound, or stalls Qt's reader: each call of
    // the shipped program fails before KDSoap's recursive reader sees the reply, and the agent goes
    // on (it used to overflow its stack, or to take minutes over each reply). The depth is that of
    // the reply's own encoding, by its byte order mark or its first bytes (a UTF-16 character whose
    // low byte is a quote once hid the nesting from a byte scan), as KDSoap's reader sees it with
    // namespaces processed (a prefix declared twice once stopped the guard's reader before it
    // counted anything). A reply with a document type declaration is refused unread.
    void hostileRepliesLeaveTheAgentRunning_data()
    {
        // maxDepth goes into SOAP_MAX_REPLY_DEPTH, and refusal is the text the log has to show.
        // Checking the text matters, since a reply that failed for another reason would also leave
        // the agent running.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QString>("refusal");

        // UTF-16 comes in both byte orders, with and without a byte order mark, so that both ways
        // of finding the encoding are used.
        const QList<ov::test::SoapEncoding> encodings{
            ov::test::SoapEncoding::Utf8, ov::test::SoapEncoding::Utf16LittleEndianWithBom,
            ov::test::SoapEncoding::Utf16LittleEndian, ov::test::SoapEncoding::Utf16BigEndianWithBom,
            ov::test::SoapEncoding::Utf16BigEndian};
        const QString deep = QStringLiteral("levels deep, more than 1000");
        // 2000 is twice the bound of 1000, and 100000 is a depth at which a recursive reader would
        // need a very large stack.
        for (const int levels : {2000, 100000}) {
            for (const ov::test::HostileSoapReply &reply : ov::test::deepSoapReplies(levels, encodings))
                QTest::newRow(qPrintable(reply.name)) << reply.body << reply.charset << 1000 << deep;
        }
        // A document type declaration: its attribute defaults took gigabytes in KDSoap's tree, its
        // declarations for a name never used took minutes per reply.
        const QString declared = QStringLiteral("The reply has a document type declaration");
        for (const ov::test::HostileSoapReply &reply : ov::test::declaredSoapReplies(
                 {ov::test::SoapEncoding::Utf8, ov::test::SoapEncoding::Utf16LittleEndianWithBom,
                  ov::test::SoapEncoding::Utf16BigEndian}))
            QTest::newRow(qPrintable(reply.name)) << reply.body << reply.charset << 1000 << declared;
        // Each entity one level deeper than the one it holds: 300 levels from a few lines.
        QByteArray entities = "<!ENTITY e0 \"<n/>\">";
        // Entity e1 holds e0 inside one more element, e2 holds e1, and so on, so expanding e300
        // wraps e0 in 300 elements although each line is short.
        for (int level = 1; level <= 300; ++level)
            entities +=
                "<!ENTITY e" + QByteArray::number(level) + " \"<n>&e" + QByteArray::number(level - 1) + ";</n>\">";
        // The 300 levels are above this row's bound of 100, yet the expected refusal names the
        // declaration: the reply is turned down before an entity is expanded.
        QTest::newRow("entities expanding to 300 levels")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE soap:Envelope [" + entities
                + "]><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                  "<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\">"
                  "<CheckStatusResult>true</CheckStatusResult>&e300;</CheckStatusResponse></soap:Body>"
                  "</soap:Envelope>"
            << QStringLiteral("utf-8") << 100 << declared;
        // 2.4 MB: Qt's reader compares each attribute with every earlier one (minutes for this).
        QTest::newRow("200000 attributes") << ov::test::crowdedSoapReply(200000) << QStringLiteral("utf-8") << 1000
                                           << QStringLiteral("An element of the reply has more than 64 attributes");
    }

    // Serves the same body to each call and waits for the refusal to appear in the log more than
    // once. The limit of 1000 failed checks keeps failedStatusChecks()'s way out from ending the
    // agent here.
    void hostileRepliesLeaveTheAgentRunning()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, charset);
        QFETCH(int, maxDepth);
        QFETCH(QString, refusal);
        set(MAX_FAILED_SOAP_CHECKS, QStringLiteral("1000"));
        set(SOAP_MAX_REPLY_DEPTH, QString::number(maxDepth));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hostile.xml"));
        writeFile(path, body);
        m_server.setRawReplyFile(path, QStringLiteral("application/soap+xml; charset=") + charset);
        const int before = m_server.requestCount();
        // Runs the shipped program and not the test runner, so what is checked is the program as a
        // box gets it.
        QVERIFY(startRunning(QString(), qEnvironmentVariable("OV_DOWNLINK_PROGRAM")));
        QVERIFY(m_server.waitForRequest(before + 2, 30000));
        // The first refusal shows that the reply was recognised, the second that the agent
        // survived it and went on to another call.
        QTRY_VERIFY2_WITH_TIMEOUT(log().count(refusal) >= 2, qPrintable(log().right(2000)), 30000);
        QCOMPARE(m_agent->state(), QProcess::Running);
    }

    void notificationsAtStart_data()
    {
        QTest::addColumn<QString>("sendAnm");
        QTest::addColumn<int>("rowsLeft");
        QTest::newRow("not-sent-emptied") << QStringLiteral("false") << 0;
        QTest::newRow("sent-kept") << QStringLiteral("true") << 1;
    }

    // Puts exactly one message into an emptied store, so that 0 or 1 rows afterwards tell whether
    // the agent emptied it at start.
    void notificationsAtStart()
    {
        QFETCH(QString, sendAnm);
        QFETCH(int, rowsLeft);
        set(SEND_ANM, sendAnm);
        AnmWriter *anm = AnmWriter::instance();
        anm->clearAll();
        anm->writeMessage(AnmMessage(2, 7, 10));
        QVERIFY(startRunning());
        // Read as soon as the agent owns its name, so the emptying has to be finished before the
        // name is claimed.
        QSqlQuery count = anm->run(QStringLiteral("count"), QStringLiteral("SELECT COUNT(*) FROM notification"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), rowsLeft);
    }

    // Activated means that the staged default-1.xml.tmp has become default-1.xml.
    void stagedPlaylistAtStart_data()
    {
        QTest::addColumn<QString>("fullPlaylistOnly");
        QTest::addColumn<bool>("activated");
        QTest::newRow("forced") << QStringLiteral("false") << true;
        QTest::newRow("waits-for-content") << QStringLiteral("true") << false;
    }

    // Stages a playlist whose content is not there. With FULL_PLAYLIST_ONLY off it is put in place
    // regardless; with it on it stays staged.
    void stagedPlaylistAtStart()
    {
        QFETCH(QString, fullPlaylistOnly);
        QFETCH(bool, activated);
        set(FULL_PLAYLIST_ONLY, fullPlaylistOnly);
        const QString folder = QString::fromStdString(paths::getPlaylistDir());
        QVERIFY(QDir().mkpath(folder));
        // Both names have to be free: a playlist from the other row would falsify the check, and
        // QFile::copy() does not overwrite an existing file.
        QFile::remove(folder + QStringLiteral("default-1.xml"));
        QFile::remove(folder + QStringLiteral("default-1.xml.tmp"));
        QVERIFY(QFile::copy(QStringLiteral(OV_PLAYLIST_FIXTURES "/content-missing.xml"),
                            folder + QStringLiteral("default-1.xml.tmp")));
        const int before = m_server.requestCount();
        QVERIFY(startRunning());
        // The monitor's first probe comes after the start-up steps.
        QVERIFY(m_server.waitForRequest(before));
        // Exactly one of the two names may exist, so a copy that left the staged file behind fails
        // as well as a lost playlist.
        QCOMPARE(QFile::exists(folder + QStringLiteral("default-1.xml")), activated);
        QCOMPARE(QFile::exists(folder + QStringLiteral("default-1.xml.tmp")), !activated);
    }

    // A staged playlist of two spots with 600,000 attributes each (14 MB) is refused by the shipped
    // agent's playlist check at start in less than five times the file (its document took 47
    // times it): the agent's peak resident memory by its first probe of the server rises no more
    // than that above a start with the same playlist without them.
    void crowdedStagedPlaylistIsReadInBoundedMemory()
    {
        set(FULL_PLAYLIST_ONLY, QStringLiteral("true"));
        const QString folder = QString::fromStdString(paths::getPlaylistDir());
        QVERIFY(QDir().mkpath(folder));
        const QString staged = folder + QStringLiteral("default-1.xml.tmp");
        const QByteArray plain = readFile(QStringLiteral(OV_PLAYLIST_FIXTURES "/content-missing.xml"));
        // The names run from a0 to a599999, because XML forbids the same attribute twice in an
        // element. With 6 fixed bytes and up to 6 digits each, they come to about 7.1 MB, and two
        // spots make the 14 MB.
        QByteArray added;
        for (int i = 0; i < 600000; ++i)
            added += " a" + QByteArray::number(i) + "=\"v\"";
        QByteArray crowded = plain;
        // QByteArray::replace() changes each occurrence, so both spots get the whole set of
        // attributes.
        crowded.replace("<SI ", "<SI" + added + ' ');
        // Stages the given playlist, starts the agent, and returns its peak resident memory in
        // bytes at its first request to the server, or -1 if the start, the request or the reading
        // failed. Both measurements go through it, so they differ in the playlist alone.
        const auto peakAtFirstProbe = [&](const QByteArray &text) -> qint64 {
            QFile::remove(folder + QStringLiteral("default-1.xml"));
            writeFile(staged, text);
            // Noted per run, because the second run must wait for a request of its own and not for
            // one of the first.
            const int before = m_server.requestCount();
            if (!startRunning(QString(), qEnvironmentVariable("OV_DOWNLINK_PROGRAM")) || !m_server.waitForRequest(before))
                return -1;
            // Has to be read before stopAgent(), as the entry under /proc vanishes with the
            // process.
            const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(m_agent->processId()));
            stopAgent();
            const int at = status.indexOf("VmHWM:");
            // The line reads like "VmHWM: 12345 kB". What follows the six characters of the label
            // is trimmed and cut at the blank, and 12345 times 1024 gives 12641280 bytes.
            return at < 0 ? -1 : status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong() * 1024;
        };
        // The same start with the plain playlist, so the program's own memory drops out of the
        // comparison.
        const qint64 base = peakAtFirstProbe(plain);
        QVERIFY(base > 0);
        const qint64 peak = peakAtFirstProbe(crowded);
        QVERIFY(peak > 0);
        qInfo("file %d bytes, agent's peak %lld bytes, %lld without the attributes: rise %.2f times the file",
              int(crowded.size()), peak, base, double(peak - base) / double(crowded.size()));
        // For a file of about 14.2 MB the rise has to stay under roughly 71 MB.
        QVERIFY2(peak - base < 5 * qint64(crowded.size()),
                 qPrintable(QStringLiteral("peak %1, without the attributes %2").arg(peak).arg(base)));
        // Proves that the low peak comes from refusing the playlist and not from overlooking it.
        // The log is that of the second start, the one with the crowded playlist.
        QVERIFY2(log().contains(QLatin1String("an element has more than 256 attributes")), qPrintable(log().right(2000)));
        // A staged playlist left here would be met by the agents of the cases that follow.
        QFile::remove(staged);
    }

    // The whole agent with its periodic duties a few seconds apart and the
    // fixed periods a hundred times faster, seeded stores, a fake player and
    // display controller and the fake watchdog: every duty reaches the
    // server, the watchdog keeps hearing from it, and SIGTERM ends it.
    void everyDutyReachesTheServer()
    {
        // The fake watchdog, player and display controller live on the private bus and are up
        // before the agent starts, so its first calls already find them.
        ov::test::FakeOverseer overseer;
        QVERIFY2(overseer.isRunning(), qPrintable(overseer.errorString()));
        ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                    {{QStringLiteral("Get"), QStringLiteral("list:1920x1080")}});
        QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
        ov::test::FakeScreenController controller(ov::test::FakeScreenController::Options{});
        QVERIFY2(controller.isRunning(), qPrintable(controller.errorString()));

        // Two seconds for each duty, so they all come due within the time the case waits.
        for (const char *key : {"I_SEND_PLAYER_HEARTBEAT", "I_SEND_ANM", "I_SPOT_STATISTICS", "I_PLAYTIMES",
                                "I_SPOT_PLAYTIMES", "I_UPLOAD", "I_SCREENSTATUS", "I_CONFIGUPLOAD", "I_HUB_SENDREPORTS",
                                "I_TIME", "I_SENDLOG_CHECK", "I_SEND_STATUS", "I_SENDLOG_NORMAL", "I_SENDLOG_QUICK",
                                "I_ACTION_LIST", "I_CHART_SEND", "I_CHART_REFRESH_SYS"})
            set(QString::fromLatin1(key), QStringLiteral("2"));
        set(SEND_ANM, QStringLiteral("true"));
        set(SPOT_PLAYTIMES, QStringLiteral("true"));
        set(TIMESYNC_BEHAVIOUR, QStringLiteral("1"));
        // Without stored keys the agent has to make a new one and offer it to the server, which is
        // one of the REST requests awaited below.
        QDir(QString::fromStdString(paths::getKeysDir())).removeRecursively();
        // A setting changed on the box, to be uploaded.
        DownlinkConfig::instance()->run(
                QStringLiteral("unsynced"),
                QStringLiteral("UPDATE settings SET synced = 0, source = 'Default', lastmodifieddate = '2024-05-01T10:00:00' "
                               "WHERE key = 'I_UPLOAD' AND moduleKey = 'Downlink'"));

        // From here on each store gets something to send, as a duty that finds nothing to report
        // might make no call to wait for.
        AnmWriter::instance()->clearAll();
        AnmWriter::instance()->writeMessage(AnmMessage(2, 7, 10));
        StatsWriter *stats = StatsWriter::instance();
        stats->writeHeartbeat(1);
        // Yesterday's: the daily clean-up keeps sixty days.
        stats->run(QStringLiteral("insert"), QStringLiteral("INSERT INTO stat (d, t, msg, sent) VALUES ('%1', '10:00:00', 'a.mp4', 0)")
                                                     .arg(QDate::currentDate().addDays(-1).toString(Qt::ISODate)));
        stats->writeSpotPlaytime(1, 3, QDateTime::currentDateTime(), QStringLiteral("clip.mp4"), true);
        // This table is given its day without dashes, such as 20240501, whereas the stat row above
        // has 2024-05-01.
        stats->run(QStringLiteral("insert"),
                   QStringLiteral("INSERT INTO fs_select (screennr, spotid, d, t, filename, selectdata, sent) "
                                  "VALUES (1, 7, '%1', '14:03:05', 'clip.mp4', 'x=1', 0)")
                           .arg(QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"))));
        // The report's id returns in the REST path awaited below, submit/guid-7.
        QVERIFY(ReportStorage::instance()->addReport(QStringLiteral("guid-7"), QStringLiteral("r"), QString(),
                                                     QJsonObject{{QStringLiteral("k"), 1}},
                                                     ReportStorage::WebSpotReportLevel));

        // The server's time in the SendBoxStatus reply. It is taken just before the start, so it
        // stays close to the real time.
        const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1();
        m_server.setScenario(results(
                "\"CheckStatus\":{\"CheckStatusResult\":true},"
                "\"GetServerVersion\":{\"GetServerVersionResult\":\"11.3.2.0\"},"
                "\"SendAnmMessages\":{\"SendAnmMessagesResult\":true},"
                "\"SendSpotCounts\":{\"SendSpotCountsResult\":true},"
                "\"SendPlayerHeartbeats\":{\"SendPlayerHeartbeatsResult\":{\"HasError\":false}},"
                "\"SendSpotPlayTimes\":{\"SendSpotPlayTimesResult\":{\"HasError\":false}},"
                "\"SendBoxQuickStatus\":{\"SendBoxQuickStatusResult\":{\"HasError\":false,\"Value\":false}},"
                "\"SendBoxStatus\":{\"SendBoxStatusResult\":{\"HasError\":false,\"Value\":\"" + now + "\"}},"
                "\"CommitSupportedFeatures\":{\"CommitSupportedFeaturesResult\":{\"HasError\":false,\"Value\":true}}"));
        // The entry "*" answers the requests that have no entry of their own; the key upload gets
        // a reply of its own.
        m_server.setRestAnswers(QJsonObject{
                {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("true")}}},
                {QStringLiteral("POST /box/publicKey"),
                 QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("\"Created\"")}}}});
        // Requests of earlier cases are skipped from here, since a key upload of theirs would hide
        // a missing one in this run.
        const int restBefore = m_server.restRecords().size();

        // The factor 0.01 is what makes the fixed periods a hundred times shorter.
        QVERIFY(startRunning(QStringLiteral("0.01")));
        const QStringList operations{
                QStringLiteral("CheckStatus"),          QStringLiteral("GetServerVersion"),
                QStringLiteral("GetPlayerDetails"),     QStringLiteral("SendPlayerHeartbeats"),
                QStringLiteral("SendAnmMessages"),      QStringLiteral("SendSpotCounts"),
                QStringLiteral("GetPlayTimes"),         QStringLiteral("GetHolidaylist"),
                QStringLiteral("CommitSupportedFeatures"), QStringLiteral("SendBoxStatus"),
                QStringLiteral("GetActionListV2"),
                QStringLiteral("SendBoxQuickStatus"),   QStringLiteral("GetLastKnownLogs"),
                QStringLiteral("SendSpotPlayTimes"),    QStringLiteral("Upload"),
                QStringLiteral("SendScreenStatus"),     QStringLiteral("SetConfigurationSettings")};
        // Lists the operations and REST paths the server has not seen yet. An empty list ends the
        // wait, and a non-empty one becomes the failure's text, so it names the duty that did not
        // arrive.
        const auto missing = [&] {
            QStringList absent;
            for (const QString &operation : operations) {
                if (decodedCalls(m_server, operation).isEmpty())
                    absent << operation;
            }
            QStringList paths;
            for (const QJsonObject &record : m_server.restRecords().mid(restBefore))
                paths << record.value(QStringLiteral("path")).toString();
            for (const QString &path : {QStringLiteral("/kw5/WebServices/HE/api/genericReports/submit/guid-7"),
                                        QStringLiteral("/kw5/WebServices/HE/api/box/publicKey")}) {
                if (!paths.contains(path))
                    absent << path;
            }
            return absent;
        };
        // Also stops waiting when the agent dies, which is why the list is checked again right
        // after; there the end of the log is added to the message.
        QVERIFY2(QTest::qWaitFor([&] { return missing().isEmpty() || m_agent->state() != QProcess::Running; }, 120000),
                 qPrintable(missing().join(QLatin1Char(' '))));
        QVERIFY2(missing().isEmpty(), qPrintable(missing().join(QLatin1Char(' ')) + QLatin1Char('\n') + log().right(3000)));
        // The agent owns the clock: the server's time was asked and the
        // system's synchronisation switched off (recorded, never done).
        QVERIFY2(log().contains(QLatin1String("machine: ntp off")), qPrintable(log().right(3000)));

        // The watchdog keeps hearing from it, a beat per (one-second) tick.
        overseer.calls();
        // Three beats one after another, each within 10 seconds, show a steady signal and not a
        // single greeting at start.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!overseer.waitForCall(QStringLiteral("heartbeat ovDownlink"), 10000).isEmpty());

        ::kill(pid_t(m_agent->processId()), SIGTERM);
        QVERIFY(finish());
        QCOMPARE(m_agent->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_agent->exitCode(), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(readFile(timeFile()))).hasMatch(),
                 readFile(timeFile()).constData());
    }

    // A box-id entry of the action list, end to end: confirmed, the new id
    // stored for every program, a reboot asked of the machine and the agent
    // ends in order with 0.
    void boxIdChangeEndsTheAgent()
    {
        set(I_ACTION_LIST, QStringLiteral("1"));
        // The action list holds one entry, with token 131, and the server offers box-2 as the
        // pending id. The later checks follow these two values through the agent.
        m_server.setScenario(results(
                "\"CheckStatus\":{\"CheckStatusResult\":true},"
                "\"GetServerVersion\":{\"GetServerVersionResult\":\"11.3\"},"
                "\"GetActionListV2\":{\"GetActionListV2Result\":{\"ActionItem\":[{\"Action\":13,\"Token\":131}]}},"
                "\"GetPendingBoxId\":{\"GetPendingBoxIdResult\":{\"HasError\":false,\"Value\":\"box-2\"}},"
                "\"CommitPendingBoxIdTransfer\":{\"CommitPendingBoxIdTransferResult\":{\"HasError\":false,\"Value\":true}},"
                "\"CommitPendingBoxId\":{\"CommitPendingBoxIdResult\":{\"HasError\":false,\"Value\":true}}"));
        // Calls recorded so far, so that confirmations made in earlier cases are left out below.
        const int commits = decodedCalls(m_server, QStringLiteral("CommitActionListItem")).size();
        // start() and not startRunning(): the agent is to end by itself, possibly soon, so the
        // case waits for that end alone.
        start();
        QVERIFY2(finish(60000), qPrintable(log().right(3000)));
        set(I_ACTION_LIST, QStringLiteral("120"));
        QCOMPARE(m_agent->exitCode(), 0);
        QVERIFY2(log().contains(QLatin1String("machine: reboot")), qPrintable(log().right(3000)));
        const QList<QJsonValue> confirmed = decodedCalls(m_server, QStringLiteral("CommitActionListItem")).mid(commits);
        // One confirmation and no more: an entry confirmed twice, or carried out again on the next
        // poll, would fail here.
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE(confirmed.first().toObject().value(QStringLiteral("token")).toInt(), 131);
        const QJsonObject commit = lastCall(m_server, QStringLiteral("CommitPendingBoxId")).value(QStringLiteral("request")).toObject();
        // The request still has to go out under the old id with the new one beside it; an agent
        // that switched its id too early would send box-2 twice.
        QCOMPARE(commit.value(QStringLiteral("BoxId")).toString(), QStringLiteral("box-1"));
        QCOMPARE(commit.value(QStringLiteral("PendingBoxId")).toString(), QStringLiteral("box-2"));
        // Read by SQL from module common, where the other programs look for the id, and not from
        // this process's settings object, which init() filled with box-1.
        QSqlQuery stored = DownlinkConfig::instance()->run(
                QStringLiteral("read"), QStringLiteral("SELECT value FROM settings WHERE key = 'BOXID' AND moduleKey = 'common'"));
        QVERIFY(stored.next());
        QCOMPARE(stored.value(0).toString(), QStringLiteral("box-2"));
        // init() removed the file, so the stamp shows that the agent went through its orderly
        // exit.
        QVERIFY(QFileInfo::exists(timeFile()));
    }

    // Content files into a folder on a small volume: a file of no announced length that does not
    // fit, then one that does. The first is confirmed as failed and leaves nothing behind; the second
    // is downloaded and confirmed.
    void contentFilesOnASmallVolume()
    {
        const QString folder = QString::fromStdString(paths::getMediaBaseDir()) + QStringLiteral("small");
        // Mounted, the volume is a little over the 200 MB the downloads leave free, which the first
        // file would take; a limit on the file size is much smaller than that file.
        auto volume = std::make_unique<ov::test::SmallVolume>(folder, 204 * 1048576LL);
        // Where mounting is not possible, a file size limit of 4 MB takes over. Mounted, 204 MB
        // less the 200 MB to be left free also gives about 4 MB. Either way the 16 MB file does
        // not fit and the 200 KB one does. The first object is destroyed before the second is made
        // for the same folder.
        if (!volume->isMounted()) {
            volume.reset();
            volume = std::make_unique<ov::test::SmallVolume>(folder, 4 * 1048576LL);
        }
        // start() reads this pointer, but the object belongs to the local variable, so the pointer
        // has to be cleared before this method can return.
        m_volume = volume.get();
        const QString files = m_server.filesDir() + QLatin1Char('/');
        QByteArray big(16 * 1048576, 'b');
        // Marks each block of 4096 bytes with its number, which starts again at 0 after 256
        // blocks.
        for (int at = 0; at < big.size(); at += 4096)
            big[at] = char(at / 4096);
        writeFile(files + QStringLiteral("big.bin"), big);
        const QByteArray small(200 * 1024, 's');
        writeFile(files + QStringLiteral("small.bin"), small);
        // Builds one entry of the download list. JSON numbers are doubles, and these hold each
        // 32-bit checksum exactly. RemoteSubDir is the folder on the small volume, and Filesize 0
        // gives the agent no size to judge by beforehand.
        const auto item = [](int id, const QString &url, const QString &name, quint32 crc) {
            return QJsonObject{{QStringLiteral("URL"), url},
                               {QStringLiteral("RemoteFilename"), name},
                               {QStringLiteral("RemoteSubDir"), QStringLiteral("small")},
                               {QStringLiteral("FileID"), id},
                               {QStringLiteral("ScreenNo"), 1},
                               {QStringLiteral("FileType"), QStringLiteral("Contentfile")},
                               {QStringLiteral("SGID"), 0},
                               {QStringLiteral("IsDefaultPlaylist"), false},
                               {QStringLiteral("CRC"), double(crc)},
                               {QStringLiteral("Filesize"), 0}};
        };
        // The large file comes first, so the second download also shows that the failed one gave
        // its space back. The small file carries its real checksum.
        const QJsonArray items{
            item(801, m_server.url() + QStringLiteral("/chunked/big.bin"), QStringLiteral("big.bin"), 0),
            item(802, m_server.url() + QStringLiteral("/files/small.bin"), QStringLiteral("small.bin"),
                 FileDownloader::crc32OfFile(files + QStringLiteral("small.bin")))};
        // One action list entry leads the agent to fetch the content files, and the reply to
        // GetContentfiles hands it the two items.
        const QJsonObject scenario{
            {QStringLiteral("mode"), QStringLiteral("soap")},
            {QStringLiteral("actionList"),
             QJsonArray{QJsonObject{{QStringLiteral("Action"), 8}, {QStringLiteral("Token"), 81}}}},
            {QStringLiteral("results"),
             QJsonObject{{QStringLiteral("CheckStatus"), QJsonObject{{QStringLiteral("CheckStatusResult"), true}}},
                         {QStringLiteral("GetServerVersion"),
                          QJsonObject{{QStringLiteral("GetServerVersionResult"), QStringLiteral("11.3.2.0")}}},
                         {QStringLiteral("GetContentfiles"),
                          QJsonObject{{QStringLiteral("GetContentfilesResult"),
                                       QJsonObject{{QStringLiteral("DownloadItem"), items}}}}}}}};
        m_server.setScenario(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
        set(I_ACTION_LIST, QStringLiteral("1"));
        const int before = decodedCalls(m_server, QStringLiteral("CommitFileWithStatus")).size();
        // The result is checked a little later, because a QVERIFY that returned here would leave
        // m_volume pointing at a destroyed volume for the next case.
        const bool running = startRunning();
        m_volume = nullptr;
        QVERIFY2(running, qPrintable(log().right(3000)));
        // Gives the confirmations since the start as text in the order they came, for example
        // "801=Error", so that one comparison covers ids, statuses and order.
        const auto confirmed = [&] {
            QStringList statuses;
            for (const QJsonValue &call : decodedCalls(m_server, QStringLiteral("CommitFileWithStatus")).mid(before)) {
                const QJsonObject args = call.toObject();
                statuses << QStringLiteral("%1=%2")
                                .arg(args.value(QStringLiteral("aFileID")).toInt())
                                .arg(args.value(QStringLiteral("aStatusNR")).toString());
            }
            return statuses;
        };
        QVERIFY2(QTest::qWaitFor([&] { return confirmed().size() >= 2; }, 60000), qPrintable(log().right(3000)));
        set(I_ACTION_LIST, QStringLiteral("120"));
        // Only the first two are compared: with a poll each second the list may be handed out
        // again and bring further confirmations.
        QCOMPARE(confirmed().mid(0, 2), (QStringList{QStringLiteral("801=Error"), QStringLiteral("802=Finished")}));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/big.bin")));
        // The partly written file has to go as well; left behind, it would keep the space the next
        // download needs.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/big.bin.tmp")));
        QFile fetched(folder + QStringLiteral("/small.bin"));
        QVERIFY(fetched.open(QIODevice::ReadOnly));
        QCOMPARE(fetched.readAll(), small);
        // The open file and the running agent both use the volume, which is destroyed when this
        // method returns and thus before cleanup() runs. Both are therefore let go here.
        fetched.close();
        stopAgent();
    }

    // A key the server refused is not taken as registered after a restart.
    void restartAfterRefusedKeyRegistersAgain()
    {
        // With the old keys gone the agent makes a new one, which the server then refuses.
        QDir(QString::fromStdString(paths::getKeysDir())).removeRecursively();
        m_server.setScenario(results("\"CheckStatus\":{\"CheckStatusResult\":true},"
                                     "\"GetServerVersion\":{\"GetServerVersionResult\":\"11.3\"}"));
        // Status 409 is the answer to each key upload, in the first run and after the restart.
        m_server.setRestAnswers(QJsonObject{{QStringLiteral("POST /box/publicKey"),
                                             QJsonObject{{QStringLiteral("status"), 409}}}});
        const int before = registrations().size();
        QVERIFY(startRunning());
        QTRY_VERIFY_WITH_TIMEOUT(registrations().size() >= before + 1, 30000);
        // Waits until the agent has dealt with the refusal. Stopped earlier, it might not have
        // known the answer yet, and offering the key again would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QLatin1String(
                                         "Server has already registered a different client verification key!")),
                                 10000);
        stopAgent();
        QVERIFY(startRunning());
        // The second upload has to come from the restarted agent, which would stay silent if it
        // had noted the key as registered.
        QTRY_VERIFY_WITH_TIMEOUT(registrations().size() >= before + 2, 30000);
        const QList<QJsonObject> offered = registrations().mid(before);
        // The recorded body is JSON text; a body without the field, or one that is not JSON, gives
        // an empty string.
        const auto keyOf = [](const QJsonObject &record) {
            return QJsonDocument::fromJson(record.value(QStringLiteral("body")).toString().toUtf8())
                    .object().value(QStringLiteral("ClientPublicKey")).toString();
        };
        // Checked first, because two empty keys would also compare as equal.
        QVERIFY(!keyOf(offered.at(0)).isEmpty());
        // The same key again: the agent kept its key across the restart and did not make another
        // after the refusal.
        QCOMPARE(keyOf(offered.at(1)), keyOf(offered.at(0)));
    }
};

OV_TEST_MAIN(TestDownlinkMain)
#include "tst_downlinkmain.moc"

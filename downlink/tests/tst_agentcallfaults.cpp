// The agent ovDownlink, the program a box runs, against a server that answers
// its action-list poll with a fault poll after poll: the log says once which
// call failed and why, and once that it is answered again, never a line per
// poll; a fault text with line breaks stays inside its own log line.
#include "testsupport/testmain.h"

#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/privatebus.h"

#include <QProcess>
#include <QRegularExpression>

#include <memory>

#include <signal.h>

namespace {

const QByteArray forged = "01.01.2026 00:00:00:000 - ERROR:   forged by the server";

int actionListPolls(const ov::test::ContentServer &server)
{
    return server.requests().count("GetActionListV2 ") + server.requests().count("GetActionListV2>");
}

} // namespace

class TestAgentCallFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    FakePrograms m_machine;
    ov::test::ContentServer m_server;
    QProcess m_agent;

    void set(const QString &key, const QString &value)
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setValue(QStringLiteral("Downlink"), key, value);
        QVERIFY(config->writeToDatabase());
    }

    static QStringList logLines(const QString &text)
    {
        return ov::test::childLogLines(QStringLiteral("ovDownlink"), text);
    }

    static QString logTail() { return QString::fromUtf8(ov::test::childLog(QStringLiteral("ovDownlink")).right(4000)); }

private slots:
    void initTestCase();
    void cleanup();
    void aFaultedPollIsLoggedOncePerChange_data();
    void aFaultedPollIsLoggedOncePerChange();
    void aServerFaultingEveryCallIsLoggedOncePerCall();
};

void TestAgentCallFaults::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    for (const char *program : {"timedatectl", "systemctl", "loginctl", "nmcli"})
        QVERIFY(m_machine.add(QLatin1String(program), QStringLiteral("exit 0")));
    QVERIFY(m_server.start());
    set(BOXID, QStringLiteral("fault-box"));
    set(SERVER, m_server.hostAndPort());
    set(I_ACTION_LIST, QStringLiteral("1"));
}

void TestAgentCallFaults::cleanup()
{
    if (m_agent.state() != QProcess::NotRunning) {
        m_agent.kill();
        m_agent.waitForFinished(10000);
    }
}

void TestAgentCallFaults::aFaultedPollIsLoggedOncePerChange_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("HTTP 500 without a SOAP fault")
        << QByteArray("{\"mode\":\"raw\",\"status\":500,\"body\":\"down for maintenance\"}")
        << QStringLiteral("\\(HTTP 500\\)$");
    QTest::newRow("SOAP fault with line breaks")
        << QByteArray("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\\n" + forged + "\\r\\nmore\"]}")
        << QStringLiteral("boom\\\\n01\\.01\\.2026 .*forged by the server\\\\r\\\\nmore.* \\(HTTP 500\\)$");
}

void TestAgentCallFaults::aFaultedPollIsLoggedOncePerChange()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    const QString failed = QStringLiteral("GetActionListV2 failed: ");
    const QString again = QStringLiteral("GetActionListV2 answered again");
    const int failedBefore = logLines(failed).size();
    const int againBefore = logLines(again).size();

    m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}},"
                         "\"operations\":{\"GetActionListV2\":"
                         + answer + "}}");
    m_agent.setProcessChannelMode(QProcess::ForwardedChannels);
    m_agent.setProcessEnvironment(ov::test::environmentAsStarter());
    m_agent.start(QStringLiteral(OV_DOWNLINK_PROGRAM), QStringList());
    QVERIFY(m_agent.waitForStarted());

    // Six faulted polls, one line.
    const int pollsBefore = actionListPolls(m_server);
    QVERIFY2(QTest::qWaitFor([&] { return actionListPolls(m_server) >= pollsBefore + 6; }, 90000),
             qPrintable(logTail()));
    QStringList lines = logLines(failed).mid(failedBefore);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral(" - WARNING: net.soap: ") + failed), qPrintable(lines.first()));
    QVERIFY2(QRegularExpression(reason).match(lines.first()).hasMatch(), qPrintable(lines.first()));
    // What the server wrote is inside that line, never a line of its own.
    const QList<QByteArray> all = ov::test::childLog(QStringLiteral("ovDownlink")).split('\n');
    for (const QByteArray &line : all)
        QVERIFY2(!line.startsWith(forged) && !line.startsWith("more"), line.constData());

    // Answered again: one line says so, and a fault after it is told again.
    m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
    QVERIFY2(QTest::qWaitFor([&] { return logLines(again).size() > againBefore; }, 60000), qPrintable(logTail()));
    const int answeredPolls = actionListPolls(m_server);
    QVERIFY(QTest::qWaitFor([&] { return actionListPolls(m_server) >= answeredPolls + 3; }, 60000));
    QCOMPARE(logLines(again).size(), againBefore + 1);
    QCOMPARE(logLines(failed).size(), failedBefore + 1);

    ::kill(pid_t(m_agent.processId()), SIGTERM);
    QVERIFY(m_agent.waitForFinished(30000));
    QCOMPARE(m_agent.exitStatus(), QProcess::NormalExit);
}

// A server that answers only the status check and faults every other call, poll after poll: each
// call that fails is told once, and nothing that follows from a fault is told again on every run
// (the time sync, the reports' version check, the playlist check's screen count).
void TestAgentCallFaults::aServerFaultingEveryCallIsLoggedOncePerCall()
{
    for (const QLatin1String &key :
         {I_SEND_PLAYER_HEARTBEAT, I_SCREENSTATUS, I_CONFIGUPLOAD, I_SPOT_STATISTICS, I_PLAYTIMES, I_SPOT_PLAYTIMES,
          I_UPLOAD, I_CHART_SEND, I_CHART_REFRESH_SYS, I_HUB_SENDREPORTS, I_SEND_ANM, I_TIME})
        set(key, QStringLiteral("1"));
    set(SEND_ANM, QStringLiteral("true"));
    set(TIMESYNC_BEHAVIOUR, QStringLiteral("1"));
    const int logBefore = ov::test::childLog(QStringLiteral("ovDownlink")).size();
    m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"down\"],\"operations\":{\"CheckStatus\":"
                         "{\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}}}");
    const auto calls = [this](const char *operation) {
        const QRegularExpression start(QStringLiteral("<(?:[\\w.-]+:)?%1[ >/]").arg(QLatin1String(operation)));
        int count = 0;
        for (auto it = start.globalMatch(QString::fromUtf8(m_server.requests())); it.hasNext(); it.next())
            ++count;
        return count;
    };
    // Server time (SendBoxStatus), the reports' version check, the action list; and the playlist
    // check, which asks for the screen count again after 30 s while there is no playlist.
    const int timeCalls = calls("SendBoxStatus");
    const int versionCalls = calls("GetServerVersion");
    const int screenCalls = calls("GetNumberOfScreens");
    m_agent.setProcessChannelMode(QProcess::ForwardedChannels);
    m_agent.setProcessEnvironment(ov::test::environmentAsStarter());
    m_agent.start(QStringLiteral(OV_DOWNLINK_PROGRAM), QStringList());
    QVERIFY(m_agent.waitForStarted());
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return calls("SendBoxStatus") >= timeCalls + 6 && calls("GetServerVersion") >= versionCalls + 6
                            && calls("GetNumberOfScreens") >= screenCalls + 2;
                 },
                 120000),
             qPrintable(logTail()));
    ::kill(pid_t(m_agent.processId()), SIGTERM);
    QVERIFY(m_agent.waitForFinished(30000));

    QHash<QByteArray, int> told;
    const QRegularExpression stamp(QStringLiteral("^[0-9.]+ [0-9:]+ - "));
    for (const QByteArray &line : ov::test::childLog(QStringLiteral("ovDownlink")).mid(logBefore).split('\n')) {
        const QString text = QString::fromUtf8(line).remove(stamp);
        if (text.startsWith(QLatin1String("WARNING:")) || text.startsWith(QLatin1String("ERROR:")))
            ++told[text.toUtf8()];
    }
    QVERIFY2(told.contains("WARNING: net.soap: GetServerVersion failed: Fault Receiver: down (HTTP 500)"),
             qPrintable(logTail()));
    QStringList repeated;
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        if (it.value() > 1)
            repeated << QStringLiteral("%1 times: %2").arg(it.value()).arg(QString::fromUtf8(it.key()));
    }
    QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char('\n'))));
}

OV_TEST_MAIN(TestAgentCallFaults)
#include "tst_agentcallfaults.moc"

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

int calls(const ov::test::ContentServer &server, const char *operation)
{
    const QRegularExpression start(QStringLiteral("<(?:[\\w.-]+:)?%1[ >/]").arg(QLatin1String(operation)));
    int count = 0;
    for (auto it = start.globalMatch(QString::fromUtf8(server.requests())); it.hasNext(); it.next())
        ++count;
    return count;
}

int actionListPolls(const ov::test::ContentServer &server)
{
    return calls(server, "GetActionListV2");
}

// The warnings and errors of a piece of the log that were told more than once.
QStringList repeatedLines(const QByteArray &log)
{
    QHash<QByteArray, int> told;
    const QRegularExpression stamp(QStringLiteral("^[0-9.]+ [0-9:]+ - "));
    for (const QByteArray &line : log.split('\n')) {
        const QString text = QString::fromUtf8(line).remove(stamp);
        if (text.startsWith(QLatin1String("WARNING:")) || text.startsWith(QLatin1String("ERROR:")))
            ++told[text.toUtf8()];
    }
    QStringList repeated;
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        if (it.value() > 1)
            repeated << QStringLiteral("%1 times: %2").arg(it.value()).arg(QString::fromUtf8(it.key()));
    }
    return repeated;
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
    static int logSize() { return ov::test::childLog(QStringLiteral("ovDownlink")).size(); }
    static QByteArray logSince(int size) { return ov::test::childLog(QStringLiteral("ovDownlink")).mid(size); }

    void startAgent()
    {
        m_agent.setProcessChannelMode(QProcess::ForwardedChannels);
        m_agent.setProcessEnvironment(ov::test::environmentAsStarter());
        m_agent.start(QStringLiteral(OV_DOWNLINK_PROGRAM), QStringList());
        QVERIFY(m_agent.waitForStarted());
    }

    void stopAgent()
    {
        ::kill(pid_t(m_agent.processId()), SIGTERM);
        QVERIFY(m_agent.waitForFinished(30000));
        QCOMPARE(m_agent.exitStatus(), QProcess::NormalExit);
    }

private slots:
    void initTestCase();
    void cleanup();
    void aFaultedPollIsLoggedOncePerChange_data();
    void aFaultedPollIsLoggedOncePerChange();
    void aServerFaultingEveryCallIsLoggedOncePerCall();
    void aFaultedDownloadListIsLoggedOncePerChange();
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
    // No SOAP reply in it: the reason is the guard's, and no line of the SOAP library's own comes
    // with each call.
    QTest::newRow("HTTP 500 without a SOAP fault")
        << QByteArray("{\"mode\":\"raw\",\"status\":500,\"body\":\"down for maintenance\"}")
        << QStringLiteral("failed: Reply refused: The reply is no XML document: Start tag expected.* \\(HTTP 500\\)$");
    QTest::newRow("refused reply")
        << QByteArray("{\"mode\":\"raw\",\"status\":500,\"body\":\"<soap:Envelope "
                      "xmlns:soap='http://www.w3.org/2003/05/soap-envelope'><soap:Body><y:n/></soap:Body>"
                      "</soap:Envelope>\"}")
        << QStringLiteral("failed: Reply refused: The reply is not well-formed: Namespace prefix 'y' not declared.* "
                          "\\(HTTP 500\\)$");
    QTest::newRow("SOAP fault with line breaks")
        << QByteArray("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\\n" + forged + "\\r\\nmore\"]}")
        << QStringLiteral("boom\\\\n01\\.01\\.2026 .*forged by the server\\\\r\\\\nmore.* \\(HTTP 500\\)$");
    QTest::newRow("SOAP fault with Unicode line breaks")
        << QByteArray("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\\u0085" + forged
                      + "\\u2028more\\u202e\"]}")
        << QStringLiteral("boom\\\\u008501\\.01\\.2026 .*forged by the server\\\\u2028more\\\\u202e \\(HTTP 500\\)$");
}

void TestAgentCallFaults::aFaultedPollIsLoggedOncePerChange()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    const QString failed = QStringLiteral("GetActionListV2 failed: ");
    const QString again = QStringLiteral("GetActionListV2 answered again");
    const int failedBefore = logLines(failed).size();
    const int againBefore = logLines(again).size();

    const int logBefore = logSize();
    m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}},"
                         "\"operations\":{\"GetActionListV2\":"
                         + answer + "}}");
    startAgent();

    // Six faulted polls, one line, and none of anything else that each poll would tell again.
    const int pollsBefore = actionListPolls(m_server);
    QVERIFY2(QTest::qWaitFor([&] { return actionListPolls(m_server) >= pollsBefore + 6; }, 90000),
             qPrintable(logTail()));
    QStringList lines = logLines(failed).mid(failedBefore);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral(" - WARNING: net.soap: ") + failed), qPrintable(lines.first()));
    QVERIFY2(QRegularExpression(reason).match(lines.first()).hasMatch(), qPrintable(lines.first()));
    const QStringList repeated = repeatedLines(logSince(logBefore));
    QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char('\n'))));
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
    stopAgent();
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
    const int logBefore = logSize();
    m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"down\"],\"operations\":{\"CheckStatus\":"
                         "{\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}}}");
    const auto calls = [this](const char *operation) { return ::calls(m_server, operation); };
    // Server time (SendBoxStatus), the reports' version check, the action list; and the playlist
    // check, which asks for the screen count again after 30 s while there is no playlist.
    const int timeCalls = calls("SendBoxStatus");
    const int versionCalls = calls("GetServerVersion");
    const int screenCalls = calls("GetNumberOfScreens");
    startAgent();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return calls("SendBoxStatus") >= timeCalls + 6 && calls("GetServerVersion") >= versionCalls + 6
                            && calls("GetNumberOfScreens") >= screenCalls + 2;
                 },
                 120000),
             qPrintable(logTail()));
    stopAgent();

    QVERIFY2(logSince(logBefore).contains("WARNING: net.soap: GetServerVersion failed: Fault Receiver: down (HTTP 500)"),
             qPrintable(logTail()));
    const QStringList repeated = repeatedLines(logSince(logBefore));
    QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char('\n'))));
}

// The server sends a content, a data and a thumbnail entry poll after poll while their lists fault.
// Each poll hands each entry to a download task with a client of its own; still each list's fault
// is told once, and once that it is answered again, when the entries are confirmed.
void TestAgentCallFaults::aFaultedDownloadListIsLoggedOncePerChange()
{
    const char *const lists[] = {"GetContentfiles", "GetDatafiles", "GetThumbnailFiles"};
    const auto count = [](const char *operation, const char *what) {
        return logLines(QLatin1String(operation) + QLatin1String(what)).size();
    };
    QHash<QByteArray, int> failedBefore;
    QHash<QByteArray, int> againBefore;
    QHash<QByteArray, int> callsBefore;
    for (const char *list : lists) {
        failedBefore[list] = count(list, " failed: ");
        againBefore[list] = count(list, " answered again");
        callsBefore[list] = calls(m_server, list);
    }
    const QByteArray entries = "\"actionList\":[{\"Action\":8,\"Token\":8101},{\"Action\":9,\"Token\":9101},"
                               "{\"Action\":14,\"Token\":14101}]";
    const QByteArray up = "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}," + entries;
    const int logBefore = logSize();
    m_server.setScenario(up + ",\"operations\":{\"GetContentfiles\":{\"fault\":[\"Receiver\",\"lists down\"]},"
                              "\"GetDatafiles\":{\"fault\":[\"Receiver\",\"lists down\"]},"
                              "\"GetThumbnailFiles\":{\"fault\":[\"Receiver\",\"lists down\"]}}}");
    startAgent();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const char *list : lists) {
                         if (calls(m_server, list) < callsBefore[list] + 6)
                             return false;
                     }
                     return true;
                 },
                 120000),
             qPrintable(logTail()));
    for (const char *list : lists) {
        QCOMPARE(count(list, " failed: "), failedBefore[list] + 1);
        QVERIFY2(QString::fromUtf8(logSince(logBefore))
                     .contains(QStringLiteral("%1 failed: Fault Receiver: lists down (HTTP 500)").arg(QLatin1String(list))),
                 qPrintable(logTail()));
    }
    const QStringList repeated = repeatedLines(logSince(logBefore));
    QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char('\n'))));

    // Answered: each entry is confirmed, and each list says once that it is answered again.
    m_server.setScenario(up + "}");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const char *list : lists) {
                         if (count(list, " answered again") == againBefore[list])
                             return false;
                     }
                     return true;
                 },
                 60000),
             qPrintable(logTail()));
    const int polls = actionListPolls(m_server);
    QVERIFY(QTest::qWaitFor([&] { return actionListPolls(m_server) >= polls + 3; }, 60000));
    for (const char *list : lists) {
        QCOMPARE(count(list, " answered again"), againBefore[list] + 1);
        QCOMPARE(count(list, " failed: "), failedBefore[list] + 1);
    }
    const QString decoded = QString::fromUtf8(m_server.decoded());
    for (const char *token : {"8101", "9101", "14101"})
        QVERIFY2(decoded.contains(QRegularExpression(QStringLiteral("CommitActionListItem .*%1").arg(QLatin1String(token)))),
                 qPrintable(decoded.right(3000)));
    stopAgent();
}

OV_TEST_MAIN(TestAgentCallFaults)
#include "tst_agentcallfaults.moc"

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

OV_TEST_MAIN(TestAgentCallFaults)
#include "tst_agentcallfaults.moc"

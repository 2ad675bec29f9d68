// The agent's conversations with the server that span several calls or
// other programs, against the content-server stand-in on a private bus with
// the fake watchdog, display controller and players, a real config.db and a
// recording machine control; also the service URL and the server version.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/programexit.h"
#include "downlink/downlinkconfig.h"
#include "localdb/statswriter.h"
#include "netclient/headendclient.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakebusname.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/fakescreencontroller.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/xvfbdisplay.h"
#include "standincalls.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlQuery>
#include <QThread>

#include <memory>
#include <thread>

namespace {

// The version text is pasted into the JSON unescaped, so it must not hold quotes or backslashes.
// An empty text gives a valid answer whose result is an empty string, which
// versionIsAskedUntilKnown uses as an answer without a version.
QByteArray versionAnswer(const char *version)
{
    return QByteArray("{\"mode\":\"soap\",\"results\":{\"GetServerVersion\":{\"GetServerVersionResult\":\"") + version
           + "\"}}}";
}

ServerVersion version(int major, int minor, int build, int revision)
{
    ServerVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.revision = revision;
    return v;
}

// One scenario answers several operations, because a single call of the code under test may send
// more than one request. An entry in operations overrides the behaviour of that one operation:
// with fault under GetConfigurationSettingList the list request fails although results still holds
// an answer for it. An empty operations object is left out of the scenario.
QByteArray soapResults(const QJsonObject &results, const QJsonObject &operations = {})
{
    QJsonObject scenario{{QStringLiteral("mode"), QStringLiteral("soap")}, {QStringLiteral("results"), results}};
    if (!operations.isEmpty())
        scenario.insert(QStringLiteral("operations"), operations);
    return QJsonDocument(scenario).toJson(QJsonDocument::Compact);
}

// Meant as the value of one operation's entry in soapResults, so the other operations of the same
// scenario still answer normally. versionIsAskedUntilKnown puts the same pair at the top level of
// the scenario instead.
const QJsonObject fault{{QStringLiteral("fault"), QJsonArray{QStringLiteral("Receiver"), QStringLiteral("boom")}}};

// LastModified and LastModifiedDate carry the same date, so a test's outcome does not depend on
// which of the two is read. That date is what serverSettingAgainstLocal sets against the local
// row's date.
QJsonObject serverSetting(const QString &key, const QString &value, const QString &date)
{
    return {{QStringLiteral("Id"), 1},
            {QStringLiteral("Label"), key},
            {QStringLiteral("Type"), QStringLiteral("String")},
            {QStringLiteral("EditMode"), QStringLiteral("Basic")},
            {QStringLiteral("Key"), key},
            {QStringLiteral("Value"), value},
            {QStringLiteral("Source"), QStringLiteral("Group")},
            {QStringLiteral("AccessMode"), 0},
            {QStringLiteral("LastModifiedDate"), date},
            {QStringLiteral("LastModified"), date}};
}

// GetConfigurationSettingList with the settings of one module ("Downlink"
// unless named) and the service codes, and the answer of the transfer's
// confirmation.
QJsonObject settingsResults(const QJsonArray &settings, const QStringList &services, bool complete,
                            bool transferTaken = true, const QString &moduleKey = QStringLiteral("Downlink"))
{
    // Service codes travel in the same answer as the settings, so a test can ask for restarts
    // without changing any setting, as restarts does with an empty settings list.
    QJsonArray serviceList;
    for (const QString &service : services)
        serviceList.append(QJsonObject{{QStringLiteral("ServiceCode"), service}});
    const QJsonObject section{{QStringLiteral("Id"), 1},
                              {QStringLiteral("Key"), QStringLiteral("general")},
                              {QStringLiteral("Name"), QStringLiteral("General")},
                              {QStringLiteral("Settings"), QJsonObject{{QStringLiteral("Setting"), settings}}}};
    const QJsonObject module{
        {QStringLiteral("Id"), 1},
        {QStringLiteral("Key"), moduleKey},
        {QStringLiteral("Name"), QStringLiteral("Agent")},
        {QStringLiteral("IsVisibleForDefault"), true},
        {QStringLiteral("IsDisplayCritical"), false},
        {QStringLiteral("Description"), QStringLiteral("The agent")},
        {QStringLiteral("Sections"), QJsonObject{{QStringLiteral("Section"), QJsonArray{section}}}}};
    // The answer's own MaxLastModifiedDate is left empty. A confirmation that carries a date must
    // therefore have taken it from elsewhere, which serverSettingAgainstLocal checks against the
    // store's maxLastModifiedDate().
    const QJsonObject data{
            {QStringLiteral("Modules"), QJsonObject{{QStringLiteral("ConfigurationModule"), QJsonArray{module}}}},
            {QStringLiteral("Services"), QJsonObject{{QStringLiteral("Service"), serviceList}}},
            {QStringLiteral("IsCompleteTransfer"), complete},
            {QStringLiteral("MaxLastModifiedDate"), QString()}};
    // Both answers belong to one scenario because downloadConfigSettings fetches the list and
    // confirms the transfer within a single call, leaving the test no chance to change the
    // scenario in between. transferTaken false is a refusal in a normal answer, unlike a fault.
    return {{QStringLiteral("GetConfigurationSettingList"),
             QJsonObject{{QStringLiteral("GetConfigurationSettingListResult"), data}}},
            {QStringLiteral("CommitConfigurationSettingsTransfer"),
             QJsonObject{{QStringLiteral("CommitConfigurationSettingsTransferResult"), transferTaken}}}};
}

// value and synced of a row of module "Downlink"; "<none>" without one.
QStringList storedSetting(const QString &key, const QString &module = QStringLiteral("Downlink"))
{
    // Reads config.db directly instead of the values the config object holds in memory. Callers
    // take first() for the value and last() for the synced flag, so the order of the two columns
    // matters.
    QSqlQuery query = DownlinkConfig::instance()->run(
            QStringLiteral("read"), QStringLiteral("SELECT value, synced FROM settings WHERE key = ? AND moduleKey = ?"),
            {key, module});
    if (!query.next())
        return {QStringLiteral("<none>")};
    return {query.value(0).toString(), query.value(1).toString()};
}

// Writes a row with synced = 0, the state of a change made on the box that has not gone up yet.
// REPLACE lets a test store the same key again without a conflict. Passing QString() as the source
// gives the row without a source that uploadMarksWhatTheServerTook needs.
bool storeLocal(const QString &key, const QString &value, const QString &date, const QString &source = QStringLiteral("Group"))
{
    const QSqlQuery query = DownlinkConfig::instance()->run(
            QStringLiteral("insert"),
            QStringLiteral("REPLACE INTO settings (key, value, type, editmode, lastmodifieddate, synced, source, "
                           "moduleKey) VALUES (?, ?, 0, 0, ?, 0, ?, 'Downlink')"),
            {key, value, date, source});
    // An active query is one that was executed successfully, so callers can wrap the insert in
    // QVERIFY and fail at once instead of at a later comparison.
    return query.isActive();
}

// Creates the missing folders first, since QFile does not create them, and replaces what the file
// held before. A file that cannot be opened is simply not written, and shows up as a failed check
// later in the test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// The watchdog's calls of the given members received so far, without the
// caller's pid; a heartbeat through the same client first makes sure every
// earlier call has arrived.
QStringList watchdogCalls(ov::test::FakeOverseer &watchdog, const QStringList &members)
{
    OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("marker"));
    if (watchdog.waitForCall(QStringLiteral("heartbeat marker")).isEmpty())
        return {QStringLiteral("<the watchdog did not answer>")};
    QStringList calls;
    for (QString call : watchdog.calls()) {
        // The first word of a recorded call is the member name, so the filter compares whole
        // names: asking for stopTool does not also return stopToolSync.
        if (!members.contains(call.section(QLatin1Char(' '), 0, 0)))
            continue;
        // Cuts from the last " caller=", so "stopTool ovPlayer caller=123" becomes "stopTool
        // ovPlayer". The pid differs from run to run and would make a fixed expected list
        // impossible.
        call.truncate(call.lastIndexOf(QStringLiteral(" caller=")));
        calls.append(call);
    }
    return calls;
}


// Taken once when the program starts, so the log file names and the statistics rows written by
// different tests share the same day. The format is that of the log file names and of the day
// column in fs_select.
const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

// A Response of the server's schema carrying value.
QJsonObject response(const QJsonValue &value)
{
    return {{QStringLiteral("HasError"), false}, {QStringLiteral("Value"), value}};
}

// The three answers cover the steps of changeBoxId: the pending id, the confirmation of its
// transfer and the final commit. A refusal is a Value of false while HasError stays false, so the
// tests exercise the server saying no and not a failed request.
QJsonObject boxIdResults(const QString &pending, bool transferTaken, bool confirmed)
{
    return {{QStringLiteral("GetPendingBoxId"), QJsonObject{{QStringLiteral("GetPendingBoxIdResult"), response(pending)}}},
            {QStringLiteral("CommitPendingBoxIdTransfer"),
             QJsonObject{{QStringLiteral("CommitPendingBoxIdTransferResult"), response(transferTaken)}}},
            {QStringLiteral("CommitPendingBoxId"), QJsonObject{{QStringLiteral("CommitPendingBoxIdResult"), response(confirmed)}}}};
}

} // namespace

// All tests share one bus, one server, one client and the DownlinkConfig singleton. The server's
// list of calls keeps growing over the run, so tests note a count beforehand and compare only what
// came after it. Values set with setLocalValue outlive a test as well and have to be put back by
// the test that changed them.
class TestCommunicationUtil : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    // No test hands this object to CommunicationUtil. The box-id tests clear its calls first and
    // then read from recorded() whether a reboot was asked for.
    RecordingMachineControl m_machine;
    // Held by pointer because it needs the server's endpoint, which is used only after
    // startBusAndStandIn has succeeded in initTestCase.
    std::unique_ptr<DLNetClient> m_client;
    // Points to the DownlinkConfig singleton and is not owned here.
    Config *m_config = nullptr;
    // Filled by the exit handler set in initTestCase. An empty list after a call means that the
    // code under test did not ask for the program's end.
    QList<int> m_exitCodes;

    DLNetClient *client() { return m_client.get(); }

    // The order of purpose here is first to mark every leftover row as synced, so that an upload
    // in the next test sends nothing but that test's own rows, and then to drop the rows of
    // earlier tests, whose keys start with "T_". uploadMarksWhatTheServerTook relies on this when
    // it expects exactly one key in the request.
    void clearSettingsExchange()
    {
        DownlinkConfig::instance()->run(QStringLiteral("clear"), QStringLiteral("UPDATE settings SET synced = 1"));
        DownlinkConfig::instance()->run(QStringLiteral("clear"),
                                        QStringLiteral("DELETE FROM settings WHERE key LIKE 'T_%'"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Returns an error text, empty on success. Everything below needs the running bus and
        // server, so a failure has to stop the whole test program here.
        const QString failed = startBusAndStandIn(m_bus, m_server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_config = DownlinkConfig::instance();
        // Puts the configuration into config.db, because several tests read rows such as the box
        // id back from the database and not from memory.
        QVERIFY(m_config->save());
        m_client = std::make_unique<DLNetClient>(m_server.endpoint(), DownlinkConfig::instance());
        // Silences debug output only. The info, warning and critical messages that tests announce
        // with ignoreMessage still come through, and have to, because QTest fails a test whose
        // announced message does not appear.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        // The handler records the code and returns, so changeBoxId comes back to the test instead
        // of ending the test program.
        setProgramExitHandlerForTesting([this](int code) { m_exitCodes << code; });
    }

    // The handler's lambda holds this, so it is removed before the test object goes away.
    void cleanupTestCase() { setProgramExitHandlerForTesting(nullptr); }

    void init()
    {
        // A version once known is kept for the whole process and not asked again. Without the
        // reset a test would see the version of an earlier one, and extendedLogFolders might miss
        // the "12" it answers with.
        CommunicationUtil::resetServerVersionForTesting();
        m_exitCodes.clear();
    }

    void cleanup()
    {
        // Runs after failed tests too, so a box id left at "box-2" by the confirmed row of
        // boxIdChange does not reach the next row, which expects to revert to "box-1". The id is
        // saved and then read back, so that memory and config.db agree again.
        if (m_config->getString(BOXID) != QLatin1String("box-1")) {
            m_config->setValue(QStringLiteral("common"), QString(BOXID), QStringLiteral("box-1"));
            QVERIFY(m_config->save());
            QVERIFY(m_config->readFromDatabase());
        }
    }

    // The HTTPS setting, given as text, chooses the scheme, and a port in the SERVER setting is
    // carried into the URL as it stands. The path is the same in both cases.
    void serviceUrl_data()
    {
        QTest::addColumn<QString>("https");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http") << QStringLiteral("false") << QStringLiteral("cms.example")
                              << QStringLiteral("http://cms.example/kw5/WebServices/HE/Headend.asmx");
        QTest::newRow("https-with-port") << QStringLiteral("true") << QStringLiteral("cms.example:8443")
                                         << QStringLiteral("https://cms.example:8443/kw5/WebServices/HE/Headend.asmx");
    }

    void serviceUrl()
    {
        QFETCH(QString, https);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        // The old values are kept because the settings belong to the shared config object, which
        // the later tests use as well.
        const QString https0 = m_config->getString(HTTPS);
        const QString server0 = m_config->getString(SERVER);
        m_config->setLocalValue(HTTPS, https);
        m_config->setLocalValue(SERVER, server);
        QCOMPARE(CommunicationUtil::getServiceUrl(), expected);
        m_config->setLocalValue(HTTPS, https0);
        m_config->setLocalValue(SERVER, server0);
    }

    // Missing parts become -1 and parts after the fourth are dropped. A part that is no number
    // also becomes -1 but does not stop the parsing: "11.x.5" gives major 11, minor -1, build 5
    // and revision -1.
    void versionText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("one-part") << QByteArray("12") << QList<int>{12, -1, -1, -1};
        QTest::newRow("four-parts") << QByteArray("11.3.2.0") << QList<int>{11, 3, 2, 0};
        QTest::newRow("five-parts") << QByteArray("11.3.2.0.9") << QList<int>{11, 3, 2, 0};
        QTest::newRow("not-a-number") << QByteArray("11.x.5") << QList<int>{11, -1, 5, -1};
    }

    void versionText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, expected);
        // The request really goes out because init() has forgotten the version of the row before.
        // Otherwise each row after the first would be compared with the first row's version.
        m_server.setScenario(versionAnswer(text.constData()));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        const ServerVersion v = CommunicationUtil::getServerVersion(&client);
        QCOMPARE((QList<int>{v.major, v.minor, v.build, v.revision}), expected);
    }

    // An unknown version is not remembered: the empty answer and the fault each give major -1 and
    // each cost one request. Once "11.3" has been read it stays, so the server's later "12.0" goes
    // unseen.
    void versionIsAskedUntilKnown()
    {
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        m_server.setScenario(versionAnswer(""));
        int asked = m_server.requestCount();
        QCOMPARE(CommunicationUtil::getServerVersion(&client).major, -1);
        QCOMPARE(m_server.requestCount(), asked + 1);
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        QCOMPARE(CommunicationUtil::getServerVersion(&client).major, -1);
        QCOMPARE(m_server.requestCount(), asked + 2);

        m_server.setScenario(versionAnswer("11.3"));
        QCOMPARE(CommunicationUtil::getServerVersion(&client).minor, 3);
        // Counted again after the answer that was kept. The unchanged number at the end proves
        // that the two calls after the switch to "12.0" sent no request.
        asked = m_server.requestCount();
        m_server.setScenario(versionAnswer("12.0"));
        QCOMPARE(CommunicationUtil::getServerVersion(&client).major, 11);
        QCOMPARE(CommunicationUtil::getServerVersion(&client).minor, 3);
        QCOMPARE(m_server.requestCount(), asked);
    }

    // The threshold is 11.3 with build and revision at -1, and the first part that differs
    // decides. "12" passes on its major alone although its minor is -1, while "11" has an equal
    // major and fails because -1 is below 3. "11.2.9" fails at the minor whatever its build.
    void versionAtLeast_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("atLeast11_3");
        QTest::newRow("equal-four-parts") << QByteArray("11.3.0.0") << true;
        QTest::newRow("higher-minor") << QByteArray("11.4") << true;
        QTest::newRow("lower-minor") << QByteArray("11.2.9") << false;
        QTest::newRow("higher-major") << QByteArray("12") << true;
        QTest::newRow("major-only-equal") << QByteArray("11") << false;
        // The default-constructed array is null, not just empty, and versionAtLeast uses that to
        // choose an HTTP 500 answer. A version that could not be found out counts as too low.
        QTest::newRow("no-answer") << QByteArray() << false;
    }

    void versionAtLeast()
    {
        QFETCH(QByteArray, server);
        QFETCH(bool, atLeast11_3);
        m_server.setScenario(server.isNull() ? QByteArray("{\"mode\":\"raw\",\"status\":500}")
                                             : versionAnswer(server.constData()));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        QCOMPARE(CommunicationUtil::serverVersionAtLeast(&client, version(11, 3, -1, -1)), atLeast11_3);
    }

    void versionAtLeastComparesAllFourParts()
    {
        m_server.setScenario(versionAnswer("10.2.0.9"));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        QVERIFY(CommunicationUtil::serverVersionAtLeast(&client, version(10, 2, 0, 9)));
        QVERIFY(!CommunicationUtil::serverVersionAtLeast(&client, version(10, 2, 0, 10)));
        QVERIFY(CommunicationUtil::serverVersionAtLeast(&client, version(10, 1, 7, 99)));
    }

    // A local change newer than the server's survives a partial transfer and
    // stays unsynced; a complete transfer and an older local date take the
    // server's value. The transfer and the action are confirmed.
    void serverSettingAgainstLocal_data()
    {
        // The server's row is dated 2024-01-01T00:00:00. The local date of 2024-06-01 is newer,
        // and 2023-12-31T23:59:59 is older by a single second. The two expected texts are the
        // value and the synced flag from storedSetting.
        QTest::addColumn<QString>("localDate");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("local-newer-partial") << QStringLiteral("2024-06-01T00:00:00") << false
                                             << QStringList{QStringLiteral("local"), QStringLiteral("0")};
        QTest::newRow("local-newer-complete") << QStringLiteral("2024-06-01T00:00:00") << true
                                              << QStringList{QStringLiteral("server"), QStringLiteral("1")};
        QTest::newRow("local-older") << QStringLiteral("2023-12-31T23:59:59") << false
                                     << QStringList{QStringLiteral("server"), QStringLiteral("1")};
    }

    void serverSettingAgainstLocal()
    {
        QFETCH(QString, localDate);
        QFETCH(bool, complete);
        QFETCH(QStringList, stored);
        clearSettingsExchange();
        QVERIFY(storeLocal(QStringLiteral("T_KEY"), QStringLiteral("local"), localDate));
        // These two service codes restart nothing, as the first row of restarts shows, so the test
        // needs no watchdog on the bus.
        m_server.setScenario(soapResults(settingsResults(
                {serverSetting(QStringLiteral("T_KEY"), QStringLiteral("server"), QStringLiteral("2024-01-01T00:00:00"))},
                {QStringLiteral("UpdaterService"), QStringLiteral("PlaylistCalc")}, complete)));
        // decodedCalls returns the calls of the whole run, so the number before the download is
        // kept and mid(commits) later leaves just the new ones.
        const int commits = m_server.decodedCalls(QStringLiteral("CommitActionListItem")).size();
        QVERIFY(CommunicationUtil::downloadConfigSettings(client(), false, 70001));
        QCOMPARE(storedSetting(QStringLiteral("T_KEY")), stored);

        // The confirmation has to carry the newest date in the local store, read here after the
        // rows were written. The server's answer left its own MaxLastModifiedDate empty, so
        // echoing that back would fail.
        const QJsonObject transfer = m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).last();
        QCOMPARE(transfer.value(QStringLiteral("request")).toObject().value(QStringLiteral("MaxLastModifiedDate")).toString(),
                 DownlinkConfig::instance()->maxLastModifiedDate());
        const QList<QJsonObject> confirmed = m_server.decodedCalls(QStringLiteral("CommitActionListItem")).mid(commits);
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE(confirmed.first().value(QStringLiteral("actionNr")).toInt(), 2);
        // The token must come back to the server unchanged. 70001 does not fit into 16 bits, so a
        // token shortened on the way would arrive as 4465 and fail here.
        QCOMPARE(confirmed.first().value(QStringLiteral("token")).toDouble(), 70001.0);

        // The kept local value goes up with the next upload.
        if (stored.last() == QLatin1String("0")) {
            m_server.setScenario(soapResults(
                    {{QStringLiteral("SetConfigurationSettings"),
                      QJsonObject{{QStringLiteral("SetConfigurationSettingsResult"), true}}}}));
            QVERIFY(CommunicationUtil::uploadConfigSettings(client()));
            QCOMPARE(storedSetting(QStringLiteral("T_KEY")), (QStringList{QStringLiteral("local"), QStringLiteral("1")}));
        }
    }

    // The box id in the server's settings transfer: a text with control
    // characters is not stored (it would reach the X-Box-Id header of every
    // request as a header of its own); the transfer's other rows are, and the
    // transfer is confirmed.
    void boxIdSettingWithControlCharacters()
    {
        clearSettingsExchange();
        // The box id row is dated 2030 and the transfer is complete, so neither the date nor a
        // partial transfer can be the reason why it is not stored. Both rows are sent under module
        // "common", where the box id is kept, and T_BESIDE is therefore read back from there.
        m_server.setScenario(soapResults(settingsResults(
            {serverSetting(QString(BOXID), QStringLiteral("box1\r\nX-Injected: yes"),
                           QStringLiteral("2030-01-01T00:00:00")),
             serverSetting(QStringLiteral("T_BESIDE"), QStringLiteral("v"), QStringLiteral("2024-01-01T00:00:00"))},
            {}, true, true, QStringLiteral("common"))));
        const int transfers = m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size();
        QTest::ignoreMessage(QtCriticalMsg, "Refusing the server's box-id setting: a text with control characters");
        QVERIFY(CommunicationUtil::downloadConfigSettings(client(), true, 0));
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size(), transfers + 1);
        QCOMPARE(storedSetting(QStringLiteral("T_BESIDE"), QStringLiteral("common")).first(), QStringLiteral("v"));
        QCOMPARE(storedSetting(QString(BOXID), QStringLiteral("common")).first(), QStringLiteral("box-1"));
        // Loads the config again from config.db, so the last check would also notice a bad id that
        // had been stored but not yet taken into memory.
        m_config->readFromDatabase();
        QCOMPARE(m_config->getString(BOXID), QStringLiteral("box-1"));
    }

    // What the server did not confirm is not confirmed either: a faulted list
    // request stores and confirms nothing; a transfer the server refuses or
    // that faults leaves the action unconfirmed. noCommit keeps the action.
    void unconfirmedSettingsTransfer_data()
    {
        // transfers and actions are the numbers of new CommitConfigurationSettingsTransfer and
        // CommitActionListItem requests. list-faulted sets transferTaken to true to show that the
        // confirmation is not even tried. In no-commit the transfer is confirmed and the result is
        // true, and just the action's own confirmation is left out.
        QTest::addColumn<QJsonObject>("operations");
        QTest::addColumn<bool>("transferTaken");
        QTest::addColumn<bool>("noCommit");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("transfers");
        QTest::addColumn<int>("actions");
        QTest::newRow("list-faulted") << QJsonObject{{QStringLiteral("GetConfigurationSettingList"), fault}} << true
                                      << false << false << 0 << 0;
        QTest::newRow("transfer-refused") << QJsonObject() << false << false << false << 1 << 0;
        QTest::newRow("transfer-faulted") << QJsonObject{{QStringLiteral("CommitConfigurationSettingsTransfer"), fault}}
                                          << true << false << false << 1 << 0;
        QTest::newRow("no-commit") << QJsonObject() << true << true << true << 1 << 0;
    }

    void unconfirmedSettingsTransfer()
    {
        QFETCH(QJsonObject, operations);
        QFETCH(bool, transferTaken);
        QFETCH(bool, noCommit);
        QFETCH(bool, result);
        QFETCH(int, transfers);
        QFETCH(int, actions);
        clearSettingsExchange();
        m_server.setScenario(soapResults(
                settingsResults({serverSetting(QStringLiteral("T_NEW"), QStringLiteral("v"), QStringLiteral("2024-01-01T00:00:00"))},
                                {}, false, transferTaken),
                operations));
        const int transfersBefore = m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size();
        const int actionsBefore = m_server.decodedCalls(QStringLiteral("CommitActionListItem")).size();
        QCOMPARE(CommunicationUtil::downloadConfigSettings(client(), noCommit, 5), result);
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size() - transfersBefore,
                 transfers);
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitActionListItem")).size() - actionsBefore, actions);
        // Applies to the list-faulted row, where no settings arrived and so none may be stored. In
        // the other rows the list itself came through, and what is stored is not checked.
        if (transfers == 0)
            QCOMPARE(storedSetting(QStringLiteral("T_NEW")), QStringList{QStringLiteral("<none>")});
    }

    // One row the store refuses: none of the transfer's rows stay, and neither the transfer nor the
    // action is confirmed, so the server sends all of it again.
    void aRowNotStoredConfirmsNothing()
    {
        clearSettingsExchange();
        DownlinkConfig *config = DownlinkConfig::instance();
        // A temporary trigger exists only on the SQLite connection that created it, so the
        // download has to run on this same connection to meet it. RAISE(ABORT) undoes the failing
        // insert but not earlier statements, so T_FIRST disappears only if the whole transfer is
        // rolled back, which the last comparison checks.
        QVERIFY(config->run(QStringLiteral("refuse"),
                            QStringLiteral("CREATE TEMP TRIGGER refuse_row BEFORE INSERT ON settings WHEN NEW.key = "
                                           "'T_REFUSED' BEGIN SELECT RAISE(ABORT, 'refused'); END"))
                        .isActive());
        m_server.setScenario(soapResults(settingsResults(
                {serverSetting(QStringLiteral("T_FIRST"), QStringLiteral("v"), QStringLiteral("2024-01-01T00:00:00")),
                 serverSetting(QStringLiteral("T_REFUSED"), QStringLiteral("v"), QStringLiteral("2024-01-01T00:00:00"))},
                {}, false, true)));
        const int transfersBefore = m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size();
        const int actionsBefore = m_server.decodedCalls(QStringLiteral("CommitActionListItem")).size();
        const bool result = CommunicationUtil::downloadConfigSettings(client(), false, 6);
        // Dropped before the result is checked, because a failing QVERIFY leaves the function at
        // once and the trigger would stay on the connection for the tests that follow.
        QVERIFY(config->run(QStringLiteral("allow"), QStringLiteral("DROP TRIGGER refuse_row")).isActive());
        QVERIFY(!result);
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size(), transfersBefore);
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitActionListItem")).size(), actionsBefore);
        QCOMPARE(storedSetting(QStringLiteral("T_FIRST")), QStringList{QStringLiteral("<none>")});
    }

    // The setup wizard's overrides win over the server's value and the file
    // is emptied.
    void overridesWin()
    {
        clearSettingsExchange();
        const QString overrides = QString::fromStdString(paths::getCacheDir()) + QStringLiteral("configOverrides.ini");
        // The group name is the module key and the entry below it the setting's key. The server's
        // answer is a complete transfer, which replaces even a newer local value, so "wizard" can
        // come only from this file.
        writeFile(overrides, "[Downlink]\nT_WIZARD=wizard\n");
        m_server.setScenario(soapResults(settingsResults(
                {serverSetting(QStringLiteral("T_WIZARD"), QStringLiteral("server"), QStringLiteral("2024-01-01T00:00:00"))},
                {}, true)));
        QVERIFY(CommunicationUtil::downloadConfigSettings(client(), true, 0));
        QCOMPARE(storedSetting(QStringLiteral("T_WIZARD")).first(), QStringLiteral("wizard"));
        // A new QSettings object reads the file as it is after the download. An entry left there
        // would win over the server's value once more at the next download.
        QVERIFY(QSettings(overrides, QSettings::IniFormat).allKeys().isEmpty());
    }

    // Rows are marked synced only after a true answer and only while they
    // still hold what was sent; a row without a source never goes up.
    void uploadMarksWhatTheServerTook_data()
    {
        // In the faulted row the answer would be true, so the flag staying at 0 is due to the
        // fault alone.
        QTest::addColumn<QJsonObject>("operations");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("synced");
        QTest::newRow("taken") << QJsonObject() << true << QStringLiteral("1");
        QTest::newRow("refused") << QJsonObject() << false << QStringLiteral("0");
        QTest::newRow("faulted") << QJsonObject{{QStringLiteral("SetConfigurationSettings"), fault}} << true
                                 << QStringLiteral("0");
    }

    void uploadMarksWhatTheServerTook()
    {
        QFETCH(QJsonObject, operations);
        QFETCH(bool, answer);
        QFETCH(QString, synced);
        clearSettingsExchange();
        QVERIFY(storeLocal(QStringLiteral("T_UP"), QStringLiteral("changed"), QStringLiteral("2024-02-01T00:00:00")));
        QVERIFY(storeLocal(QStringLiteral("T_LOCAL_ONLY"), QStringLiteral("x"), QStringLiteral("2024-02-01T00:00:00"),
                           QString()));
        m_server.setScenario(soapResults({{QStringLiteral("SetConfigurationSettings"),
                                           QJsonObject{{QStringLiteral("SetConfigurationSettingsResult"), answer}}}},
                                         operations));
        const int before = m_server.decodedCalls(QStringLiteral("SetConfigurationSettings")).size();
        // The result is true in all three rows, even when the server refuses or faults. Whether
        // the server took the rows can therefore be seen only from their synced flags.
        QVERIFY(CommunicationUtil::uploadConfigSettings(client()));
        const QList<QJsonObject> calls = m_server.decodedCalls(QStringLiteral("SetConfigurationSettings")).mid(before);
        QCOMPARE(calls.size(), 1);
        QStringList keys;
        for (const QJsonValue &item : ov::test::ContentServer::asList(calls.first().value(QStringLiteral("request")).toObject()
                                                      .value(QStringLiteral("ModuleSettings")).toObject()
                                                      .value(QStringLiteral("ModuleSetting"))))
            keys << item.toObject().value(QStringLiteral("Setting")).toObject().value(QStringLiteral("Key")).toString();
        // Both local rows are unsynced, but T_LOCAL_ONLY has no source and must be missing from
        // the request. Its flag stays at 0 afterwards even when the server answers true, so it is
        // not marked along with the others.
        QCOMPARE(keys, QStringList{QStringLiteral("T_UP")});
        QCOMPARE(storedSetting(QStringLiteral("T_UP")).last(), synced);
        QCOMPARE(storedSetting(QStringLiteral("T_LOCAL_ONLY")).last(), QStringLiteral("0"));
    }

    // A change made on the box while the upload is under way is newer than
    // what the server got: it stays unsynced.
    void changeDuringUploadStaysUnsynced()
    {
        clearSettingsExchange();
        QVERIFY(storeLocal(QStringLiteral("T_RACE"), QStringLiteral("first"), QStringLiteral("2024-02-01T00:00:00")));
        QVERIFY(storeLocal(QStringLiteral("T_CALM"), QStringLiteral("calm"), QStringLiteral("2024-02-01T00:00:00")));
        // The answer is held back for 1500 ms. The writer thread looks every 10 ms for the
        // request, which leaves it ample time to change the row between sending and marking.
        QJsonObject scenario{{QStringLiteral("mode"), QStringLiteral("soap")},
                             {QStringLiteral("delayMs"), 1500},
                             {QStringLiteral("results"),
                              QJsonObject{{QStringLiteral("SetConfigurationSettings"),
                                           QJsonObject{{QStringLiteral("SetConfigurationSettingsResult"), true}}}}}};
        m_server.setScenario(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
        const int before = m_server.requestCount();
        bool changed = false;
        // Another writer of the store (the settings editor, say) while the
        // server holds the request.
        std::thread writer([this, before, &changed] {
            QDeadlineTimer deadline(10000);
            // Waits until the server has counted the upload request, so the change falls after the
            // old value was sent. If no request comes, the loop gives up after ten seconds and the
            // thread still ends, so join() cannot hang on it.
            while (m_server.requestCount() <= before && !deadline.hasExpired())
                QThread::msleep(10);
            changed = DownlinkConfig::instance()
                              ->run(QStringLiteral("change"),
                                    QStringLiteral("UPDATE settings SET value = 'second', lastmodifieddate = "
                                                   "'2024-02-02T00:00:00', synced = 0 WHERE key = 'T_RACE'"))
                              .isActive();
            // A Qt SQL connection may be used only in the thread that opened it, so the writer has
            // to remove its own before it ends.
            DownlinkConfig::instance()->removeConnection();
        });
        const bool uploaded = CommunicationUtil::uploadConfigSettings(client());
        // Joined before any check. A failing QVERIFY returns from the function, and destroying a
        // std::thread that is still joinable ends the program. The join also makes it valid to
        // read changed here without a lock.
        writer.join();
        QVERIFY(uploaded);
        QVERIFY(changed);
        QCOMPARE(storedSetting(QStringLiteral("T_RACE")), (QStringList{QStringLiteral("second"), QStringLiteral("0")}));
        // T_CALM went up in the same request and did not change meanwhile, so it is marked. This
        // shows that marking is decided row by row and that the upload as a whole did succeed.
        QCOMPARE(storedSetting(QStringLiteral("T_CALM")).last(), QStringLiteral("1"));
    }

    // A box id of "init" makes the upload return false before it sends anything, which the
    // unchanged request count proves. The id is put back before the checks, so that a failing one
    // cannot leave "init" behind.
    void uploadNeedsAnInitialisedBox()
    {
        m_config->setLocalValue(BOXID, QStringLiteral("init"));
        const int before = m_server.requestCount();
        const bool result = CommunicationUtil::uploadConfigSettings(client());
        m_config->setLocalValue(BOXID, QStringLiteral("box-1"));
        QVERIFY(!result);
        QCOMPARE(m_server.requestCount(), before);
    }

    // The service list of a settings transfer restarts what runs of the
    // tools it names (all of them with ONLY_RESTART_AT_CONFSYNC off); the web
    // server's restart takes the players with it.
    void restarts_data()
    {
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<bool>("onlyRunning");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QStringList>("expected");
        // With the guard off a named tool would be restarted even if it is not running, so the
        // empty list shows that these two codes stand for no restart at all. The similar code
        // "Updater" in the last row does restart ovUpdater.
        QTest::newRow("4-and-5-restart-nothing") << QStringList{QStringLiteral("UpdaterService"), QStringLiteral("PlaylistCalc")}
                                                 << false << QStringList() << QStringList();
        QTest::newRow("player-not-running") << QStringList{QStringLiteral("Player")} << true << QStringList() << QStringList();
        QTest::newRow("player-guard-off")
                << QStringList{QStringLiteral("Player")} << false << QStringList()
                << QStringList{QStringLiteral("restartToolSync ovPlayer"), QStringLiteral("restartToolSync ovPlayer2"),
                               QStringLiteral("stopToolSync ovInitBox")};
        // The guard works per player: ovPlayer2 alone is on the bus, so ovPlayer is left out. A
        // restart asked for by "Player" is followed by stopping ovInitBox, which the web server's
        // rows do not expect.
        QTest::newRow("second-player-running")
                << QStringList{QStringLiteral("Player")} << true << QStringList{QStringLiteral("ovPlayer2")}
                << QStringList{QStringLiteral("restartToolSync ovPlayer2"), QStringLiteral("stopToolSync ovInitBox")};
        QTest::newRow("web-server-not-running") << QStringList{QStringLiteral("ClientServiceHost")} << true
                                                << QStringList() << QStringList();
        // ovServer is the only tool on the bus, yet both players are restarted as well. The guard
        // is applied to the web server, and the players follow it without being checked
        // themselves.
        QTest::newRow("web-server-takes-the-players")
                << QStringList{QStringLiteral("ClientServiceHost")} << true << QStringList{QStringLiteral("ovServer")}
                << QStringList{QStringLiteral("restartToolSync ovServer"), QStringLiteral("restartToolSync ovPlayer"),
                               QStringLiteral("restartToolSync ovPlayer2")};
        // The calls come in a fixed order and not in that of the service list: the list starts
        // with ClientServiceHost, but ovScreenController and ovUpdater are restarted before
        // ovServer and the players.
        QTest::newRow("in-order")
                << QStringList{QStringLiteral("ClientServiceHost"), QStringLiteral("Updater"),
                               QStringLiteral("ScreenController")}
                << false << QStringList()
                << QStringList{QStringLiteral("restartToolSync ovScreenController"),
                               QStringLiteral("restartToolSync ovUpdater"), QStringLiteral("restartToolSync ovServer"),
                               QStringLiteral("restartToolSync ovPlayer"), QStringLiteral("restartToolSync ovPlayer2")};
    }

    void restarts()
    {
        QFETCH(QStringList, services);
        QFETCH(bool, onlyRunning);
        QFETCH(QStringList, running);
        QFETCH(QStringList, expected);
        ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer::True, m_bus->environment());
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        std::vector<std::unique_ptr<ov::test::FakeBusName>> tools;
        // A tool counts as running when its name is on the bus. The vector holds the names until
        // the end of the test, so they are still there when the download asks for them.
        for (const QString &tool : running) {
            tools.push_back(std::make_unique<ov::test::FakeBusName>(tool, m_bus->environment()));
            QVERIFY2(tools.back()->isRunning(), qPrintable(tools.back()->errorString()));
        }
        m_config->setLocalValue(ONLY_RESTART_AT_CONFSYNC, onlyRunning);
        clearSettingsExchange();
        // No settings at all and an incomplete transfer: the service list by itself is enough to
        // cause the restarts.
        m_server.setScenario(soapResults(settingsResults({}, services, false)));
        QVERIFY(CommunicationUtil::downloadConfigSettings(client(), true, 0));
        m_config->setLocalValue(ONLY_RESTART_AT_CONFSYNC, true);
        QCOMPARE(watchdogCalls(watchdog, {QStringLiteral("restartToolSync"), QStringLiteral("stopToolSync")}), expected);
    }

    void secureSpotModePostpones_data()
    {
        QTest::addColumn<bool>("xDisplay");
        QTest::newRow("one-x-display") << true;
        // Run as a service: no display to count, the first player all the same.
        QTest::newRow("no-display") << false;
    }

    // Settings that would restart the players wait while one shows a spot
    // in secure spot mode.
    void secureSpotModePostpones()
    {
        QFETCH(bool, xDisplay);
        // The players are asked per display.
        std::unique_ptr<ov::test::XvfbDisplay> x;
        if (xDisplay) {
            x = std::make_unique<ov::test::XvfbDisplay>();
            if (!x->isRunning())
                QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + x->errorString()));
            qputenv("DISPLAY", x->display().toLocal8Bit());
        } else {
            qunsetenv("DISPLAY");
        }
        // The one thing the download learns from this player is "true" for
        // hasSecureSpotModeEnabled. The name must already be on the bus when the download starts,
        // hence the check of isRunning() first.
        ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                    {{QStringLiteral("hasSecureSpotModeEnabled"), QStringLiteral("true")}},
                                    m_bus->environment());
        QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
        clearSettingsExchange();
        m_server.setScenario(soapResults(settingsResults(
                {serverSetting(QStringLiteral("T_SECURE"), QStringLiteral("v"), QStringLiteral("2024-01-01T00:00:00"))},
                {QStringLiteral("Player")}, true)));
        const int transfers = m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size();
        QTest::ignoreMessage(QtInfoMsg, "Postponing new configsettings due to secure spot mode");
        const bool result = CommunicationUtil::downloadConfigSettings(client(), false, 1);
        // Removed before the checks, so that a failing one does not leave DISPLAY pointing to an X
        // server that ends with this function.
        qunsetenv("DISPLAY");
        QVERIFY(!result);
        // Postponing means that nothing of the transfer is kept: no row is stored, the transfer is
        // not confirmed and the result is false. The server still counts the settings as not
        // delivered.
        QCOMPARE(storedSetting(QStringLiteral("T_SECURE")), QStringList{QStringLiteral("<none>")});
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitConfigurationSettingsTransfer")).size(), transfers);
    }

    // A confirmed box-id change stops the tools under the watchdog, stores
    // the id (or the old one again when the server does not confirm it) and
    // ends in a reboot and the program's end.
    void boxIdChange_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("confirmed") << true << QStringLiteral("box-2");
        QTest::newRow("not-confirmed-reverts") << false << QStringLiteral("box-1");
    }

    void boxIdChange()
    {
        QFETCH(bool, confirmed);
        QFETCH(QString, stored);
        ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer::True, m_bus->environment());
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        m_machine.calls.clear();
        // The transfer is accepted in both rows, so they differ only in the last step, the answer
        // to CommitPendingBoxId.
        m_server.setScenario(soapResults(boxIdResults(QStringLiteral("box-2"), true, confirmed)));
        if (!confirmed)
            QTest::ignoreMessage(QtCriticalMsg, "The box-id change was unsuccessful. Trying to revert to old box id.");
        CommunicationUtil::changeBoxId(client());
        // Both outcomes end the program once with code 0. After a revert the tools have been
        // stopped as well, so the program cannot simply go on.
        QCOMPARE(m_exitCodes, QList<int>{0});

        QStringList expected;
        const QStringList tools{QStringLiteral("ovPlayer"),           QStringLiteral("ovPlayer2"),
                                QStringLiteral("ovUpdater"),          QStringLiteral("ovServer"),
                                QStringLiteral("ovScreenController"), QStringLiteral("ovInitBox"),
                                QStringLiteral("ovOverlay")};
        // All inhibitChecking calls have to come before the first stopTool. Otherwise tools would
        // be going down while the watchdog is still checking some of them.
        for (const QString &tool : tools)
            expected << QStringLiteral("inhibitChecking %1 true").arg(tool);
        for (const QString &tool : tools)
            expected << QStringLiteral("stopTool %1").arg(tool);
        QCOMPARE(watchdogCalls(watchdog, {QStringLiteral("inhibitChecking"), QStringLiteral("stopTool")}), expected);

        // The commit names the old id as BoxId and the new one as PendingBoxId, so the server can
        // tell which box is changing.
        const QJsonObject commit = m_server.decodedCalls(QStringLiteral("CommitPendingBoxId")).last()
                                           .value(QStringLiteral("request")).toObject();
        QCOMPARE(commit.value(QStringLiteral("BoxId")).toString(), QStringLiteral("box-1"));
        QCOMPARE(commit.value(QStringLiteral("PendingBoxId")).toString(), QStringLiteral("box-2"));
        // The id is checked in config.db and in memory, because the program reads the one after
        // the reboot and uses the other until then. For the row that reverts, both must hold
        // "box-1" again.
        QCOMPARE(storedSetting(QString(BOXID), QStringLiteral("common")).first(), stored);
        QCOMPARE(m_config->getString(BOXID), stored);
        QCOMPARE(m_machine.recorded(), QStringList{QStringLiteral("reboot")});
    }

    // An empty pending id or a transfer the server refuses change nothing:
    // no tool is stopped, the id stays, no reboot, the program goes on.
    void boxIdUnchanged_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("transferTaken");
        QTest::addColumn<QString>("message");
        // The empty id is announced as an info message and the two other cases as critical ones.
        // boxIdUnchanged chooses the expected level by whether the pending id is empty.
        QTest::newRow("empty-id") << QString() << true
                                  << QStringLiteral("Ignoring request to change box-id to an empty string");
        QTest::newRow("transfer-refused")
                << QStringLiteral("box-3") << false
                << QStringLiteral("Server did not confirm new box-id 'box-3'. Box-id will remain unchanged.");
        // It would reach the X-Box-Id header of every request as a header
        // of its own.
        QTest::newRow("control-characters")
            << QStringLiteral("box1\r\nX-Injected: yes") << true
            << QStringLiteral("Refusing to change the box-id to a text with control characters");
    }

    void boxIdUnchanged()
    {
        QFETCH(QString, pending);
        QFETCH(bool, transferTaken);
        QFETCH(QString, message);
        ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer::True, m_bus->environment());
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        m_machine.calls.clear();
        // The final commit would be confirmed if it were asked for, so an unchanged id cannot be
        // put down to the server's last answer. The test checks further on that CommitPendingBoxId
        // was not sent at all.
        m_server.setScenario(soapResults(boxIdResults(pending, transferTaken, true)));
        const int commits = m_server.decodedCalls(QStringLiteral("CommitPendingBoxId")).size();
        QTest::ignoreMessage(pending.isEmpty() ? QtInfoMsg : QtCriticalMsg, qPrintable(message));
        CommunicationUtil::changeBoxId(client());
        QCOMPARE(m_exitCodes, QList<int>());
        QCOMPARE(watchdogCalls(watchdog, {QStringLiteral("inhibitChecking"), QStringLiteral("stopTool")}), QStringList());
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CommitPendingBoxId")).size(), commits);
        QCOMPARE(m_config->getString(BOXID), QStringLiteral("box-1"));
        QCOMPARE(m_machine.recorded(), QStringList());
    }

    // Screens the display controller does not know are left out; a failing
    // query cancels the report.
    void screenStatus_data()
    {
        QTest::addColumn<int>("screens"); // known to the display controller; -1: not on the bus
        QTest::addColumn<bool>("failQueries");
        QTest::addColumn<int>("reports"); // SendScreenStatus requests
        QTest::addColumn<QStringList>("sent"); // "<screen> <on> <status>"
        QTest::newRow("screen-2-unknown") << 1 << false << 1 << QStringList{QStringLiteral("1 false 0")};
        QTest::newRow("both-known") << 2 << false << 1
                                    << QStringList{QStringLiteral("1 false 0"), QStringLiteral("2 true 0")};
        // A controller that knows neither screen still leads to one report, with no entries. A
        // failing query or a missing controller leads to no report, so the server can tell "no
        // screens" from "could not ask".
        QTest::newRow("neither-known") << 0 << false << 1 << QStringList();
        QTest::newRow("bus-error") << 2 << true << 0 << QStringList();
        QTest::newRow("no-display-controller") << -1 << false << 0 << QStringList();
    }

    void screenStatus()
    {
        QFETCH(int, screens);
        QFETCH(bool, failQueries);
        QFETCH(int, reports);
        QFETCH(QStringList, sent);
        std::unique_ptr<ov::test::FakeScreenController> controller;
        // With -1 no controller is created and its name is missing from the bus, while 0 gives a
        // controller that answers but knows no screen. The pointer is declared outside so that the
        // controller lives until the report is done.
        if (screens >= 0) {
            ov::test::FakeScreenController::Options options;
            options.screens = screens;
            // Screen 1 is off and screen 2 on, so the expected texts "1 false 0" and "2 true 0"
            // would show it if the power states were swapped between the screens.
            options.poweredOff = {1};
            options.failQueries = failQueries;
            controller = std::make_unique<ov::test::FakeScreenController>(options, m_bus->environment());
            QVERIFY2(controller->isRunning(), qPrintable(controller->errorString()));
        }
        m_server.setScenario(soapResults(
                {{QStringLiteral("SendScreenStatus"), QJsonObject{{QStringLiteral("SendScreenStatusResult"), true}}}}));
        const int before = m_server.decodedCalls(QStringLiteral("SendScreenStatus")).size();
        if (failQueries)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Could not check if screen is powered on - dbus: The fake display controller was told to fail");
        CommunicationUtil::sendScreenStatus(client());
        const QList<QJsonObject> calls = m_server.decodedCalls(QStringLiteral("SendScreenStatus")).mid(before);
        QCOMPARE(calls.size(), reports);
        // Without a report there is no request to take apart, and first() must not be called on an
        // empty list.
        if (reports == 0)
            return;
        QStringList got;
        for (const QJsonValue &item : ov::test::ContentServer::asList(calls.first().value(QStringLiteral("aStatus")).toObject()
                                                      .value(QStringLiteral("ScreenStatus")))) {
            const QJsonObject status = item.toObject();
            got << QStringLiteral("%1 %2 %3")
                            .arg(status.value(QStringLiteral("ScreenNo")).toInt())
                            .arg(status.value(QStringLiteral("IsPoweredOn")).toBool() ? QStringLiteral("true")
                                                                                       : QStringLiteral("false"))
                            .arg(status.value(QStringLiteral("Status")).toInt());
        }
        QCOMPARE(got, sent);
    }

    // The server files the tools' folders under its own names; a folder done
    // in this cycle is not sent again.
    void logFolders()
    {
        const QString logs = QString::fromStdString(paths::getLogsDir());
        QByteArray many;
        // 600 lines are more than the first cycle gets through, as ovOverseer's state is still
        // false after it. The other folder has a single line and is done at once.
        for (int i = 1; i <= 600; ++i)
            many += "line " + QByteArray::number(i) + "\n";
        writeFile(logs + QStringLiteral("/ovOverseer/") + today + QStringLiteral(".log"), many);
        writeFile(logs + QStringLiteral("/ovScreenController/") + today + QStringLiteral(".log"), "one line\n");
        m_config->setLocalValue(SEND_EXTENDED_LOGFOLDERS, false);
        // The server names its folders "Overseer2" and "ScreenControler", spelled like this, and
        // the logs must arrive under exactly these names. An empty LastDate and a LastRow of 0 say
        // that it holds no lines yet.
        const QJsonArray known{QJsonObject{{QStringLiteral("FolderName"), QStringLiteral("Overseer2")},
                                           {QStringLiteral("LastDate"), QString()},
                                           {QStringLiteral("LastRow"), 0},
                                           {QStringLiteral("MaxLogLevel"), 0}},
                               QJsonObject{{QStringLiteral("FolderName"), QStringLiteral("ScreenControler")},
                                           {QStringLiteral("LastDate"), QString()},
                                           {QStringLiteral("LastRow"), 0},
                                           {QStringLiteral("MaxLogLevel"), 0}}};
        m_server.setScenario(soapResults({{QStringLiteral("GetLastKnownLogs"),
                                           QJsonObject{{QStringLiteral("GetLastKnownLogsResult"),
                                                        QJsonObject{{QStringLiteral("KnownLog"), known}}}}}}));
        const auto sentFolders = [this](int from) {
            QStringList folders;
            for (const QJsonObject &call : m_server.decodedCalls(QStringLiteral("SendLogs")).mid(from))
                folders << call.value(QStringLiteral("aFolderName")).toString();
            return folders;
        };
        // The caller keeps this map across the calls of one cycle. It is keyed by the tool's own
        // folder name, not the server's, and true means that the folder is done, which makes the
        // second call skip ovScreenController.
        QMap<QString, bool> state;
        int before = m_server.decodedCalls(QStringLiteral("SendLogs")).size();
        QVERIFY(CommunicationUtil::sendLogFiles(client(), state));
        QCOMPARE(sentFolders(before), (QStringList{QStringLiteral("Overseer2"), QStringLiteral("ScreenControler")}));
        QVERIFY(!state.value(QStringLiteral("ovOverseer")));
        QVERIFY(state.value(QStringLiteral("ovScreenController")));
        // Marked as done although this test wrote no log for it and nothing was sent under its
        // name.
        QVERIFY(state.value(QStringLiteral("ovDownlink")));

        before = m_server.decodedCalls(QStringLiteral("SendLogs")).size();
        CommunicationUtil::sendLogFiles(client(), state);
        QCOMPARE(sentFolders(before), QStringList{QStringLiteral("Overseer2")});
        // Removes the folders so that extendedLogFolders, which sends every folder it finds, sees
        // only its own ovFoo.
        QDir(logs).removeRecursively();
    }

    // Extended upload (the setting and a server from 11.3 on) sends every
    // folder, "ov" cut off its name, at the configured level.
    void extendedLogFolders_data()
    {
        // The line without a level goes up in all three rows, and the INFO line shows which level
        // is in force. "error" in lower case is accepted, and the unknown "verbose" gives the same
        // result as NOTICE.
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("notice") << QStringLiteral("NOTICE") << QStringList{QStringLiteral("plain")};
        QTest::newRow("error-any-case") << QStringLiteral("error")
                                        << QStringList{QStringLiteral("a INFO 3: detail"), QStringLiteral("plain")};
        QTest::newRow("invalid-falls-back") << QStringLiteral("verbose") << QStringList{QStringLiteral("plain")};
    }

    void extendedLogFolders()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, lines);
        const QString logs = QString::fromStdString(paths::getLogsDir());
        writeFile(logs + QStringLiteral("/ovFoo/") + today + QStringLiteral(".log"), "a INFO 3: detail\nplain\n");
        m_config->setLocalValue(SEND_EXTENDED_LOGFOLDERS, true);
        m_config->setLocalValue(EXTENDED_LOGS_LOGLEVEL, level);
        // Version 12 is above the needed 11.3, and init() has dropped any version kept from
        // before, so this answer is really asked for. The empty list of known logs means that
        // ovFoo goes up because of the extended upload and not because the server named it.
        m_server.setScenario(soapResults(
                {{QStringLiteral("GetServerVersion"), QJsonObject{{QStringLiteral("GetServerVersionResult"), QStringLiteral("12")}}},
                 {QStringLiteral("GetLastKnownLogs"), QJsonObject{{QStringLiteral("GetLastKnownLogsResult"), QJsonObject()}}}}));
        if (level == QLatin1String("verbose"))
            QTest::ignoreMessage(QtWarningMsg, "Trying to set invalid loglevel 'verbose' for extended logs. "
                                               "{DEBUG,INFO,NOTICE,WARNING,ERR}");
        const int before = m_server.decodedCalls(QStringLiteral("SendLogs")).size();
        QMap<QString, bool> state;
        // The result is false here, where one request finishes the only folder, and true in
        // logFolders, where ovOverseer still has lines left.
        QVERIFY(!CommunicationUtil::sendLogFiles(client(), state));
        // Both settings go back before the checks, so a failing one does not leave the extended
        // upload switched on for later tests.
        m_config->setLocalValue(SEND_EXTENDED_LOGFOLDERS, false);
        m_config->setLocalValue(EXTENDED_LOGS_LOGLEVEL, QStringLiteral("NOTICE"));
        QDir(logs).removeRecursively();

        const QList<QJsonObject> calls = m_server.decodedCalls(QStringLiteral("SendLogs")).mid(before);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("aFolderName")).toString(), QStringLiteral("Foo"));
        QStringList sent;
        for (const QJsonValue &line : ov::test::ContentServer::asList(calls.first().value(QStringLiteral("aLogs")).toObject().value(QStringLiteral("string"))))
            sent << line.toString();
        QCOMPARE(sent, lines);
        QVERIFY(state.value(QStringLiteral("ovFoo")));
    }

    // Select statistics go up per day, up to yesterday; other types have no
    // such files.
    void csvUploadUpToYesterday()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM fs_select")).isActive());
        const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
        // The two rows differ only in their day, so the day alone decides which of them goes up.
        // Both start with sent = 0.
        for (const QString &day : {yesterday, today})
            QVERIFY(stats->run(QStringLiteral("insert"),
                               QStringLiteral("INSERT INTO fs_select (screennr, spotid, d, t, filename, selectdata, sent) "
                                              "VALUES (1, 2, ?, '10:00:00', 'clip.mp4', 'x=1', 0)"),
                               {day})
                            .isActive());
        m_server.setScenario(soapResults({{QStringLiteral("Upload"), QJsonObject{{QStringLiteral("UploadResult"), true}}}}));
        const int before = m_server.decodedCalls(QStringLiteral("Upload")).size();
        // The type is compared with its case: "Select" sends nothing, while "select" below sends
        // one file for yesterday.
        CommunicationUtil::uploadCsvFiles(QStringLiteral("Select"), client());
        QCOMPARE(m_server.decodedCalls(QStringLiteral("Upload")).size(), before);
        CommunicationUtil::uploadCsvFiles(QStringLiteral("select"), client());
        const QList<QJsonObject> calls = m_server.decodedCalls(QStringLiteral("Upload")).mid(before);
        QCOMPARE(calls.size(), 1);
        const QByteArray call = QJsonDocument(calls.first()).toJson();
        // The day is searched for in the text of the whole request, wherever the upload puts it.
        // Today's date must not appear anywhere, since today's statistics are still growing.
        QVERIFY2(call.contains(yesterday.toLatin1()) && !call.contains(today.toLatin1()), call.constData());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it, in the line below.
OV_TEST_MAIN(TestCommunicationUtil)
#include "tst_communicationutil.moc"

// The key registration against the content-server stand-in's REST side: the
// answers and what each does to the key, the same key offered again on the
// (scaled) 1800 s tick, the signatures the stand-in then verifies on SOAP and
// REST requests, and which server versions hear of features, reports and key.
#include "testsupport/testmain.h"

#include "downlink/clientverificationworker.h"
#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "downlink/reportsendworker.h"
#include "downlink/supportedfeaturesworker.h"
#include "netclient/clientverificationprovider.h"
#include "netclient/onlinestatemonitor.h"
#include "netclient/swgclientconfigprovider.h"
#include "rest/swgboxapi.h"
#include "rest/tests/restpeers.h"
#include "base/paths.h"
#include "settings/settingkeys.h"
#include "categorylines.h"
#include "standincalls.h"
#include "stores/reportstorage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <memory>

namespace {

const QString registrationPath = QStringLiteral("/kw5/WebServices/HE/api/box/publicKey");

QByteArray versionScenario(const QByteArray &version)
{
    return results("\"GetServerVersion\":{\"GetServerVersionResult\":\"" + version
                   + "\"},\"CommitSupportedFeatures\":{\"CommitSupportedFeaturesResult\":{\"HasError\":false,"
                     "\"Value\":true}},\"CommitActionListItem\":{}");
}

// The recorded body is a string holding JSON. Anything that is no JSON object gives an empty
// object, which then fails the comparisons.
QJsonObject bodyOf(const QJsonObject &record)
{
    return QJsonDocument::fromJson(record.value(QStringLiteral("body")).toString().toUtf8()).object();
}

} // namespace

// The worker offers the public key over REST, and ClientVerificationProvider remembers whether the
// server accepted it. That provider, the settings and the server version are shared by the whole
// process, so init() resets them before each data row. The cases look at the recorded requests, at
// the worker's log lines and at isVerified(), and wait where an answer is still on its way.
class TestClientVerificationWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    // Shared by all workers of the test, which get it as a plain pointer. Workers are local to
    // their case and are gone before it.
    std::unique_ptr<DLNetClient> m_client;
    std::unique_ptr<CategoryLines> m_lines;

    QStringList workerLines() const { return m_lines->lines(); }

    // Picks the key registrations out of all REST requests recorded so far. The list isn't emptied
    // between cases, so a case notes its size first and compares against that.
    QList<QJsonObject> registrations() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &record : m_server.restRecords()) {
            if (record.value(QStringLiteral("path")).toString() == registrationPath)
                found << record;
        }
        return found;
    }

    // Scripts one status and body for the registration path; an empty body is allowed and is used
    // for the refusals.
    void answerRegistration(int status, const QByteArray &body)
    {
        m_server.setRestAnswers(QJsonObject{{QStringLiteral("POST /box/publicKey"),
                                             QJsonObject{{QStringLiteral("status"), status},
                                                         {QStringLiteral("body"), QString::fromUtf8(body)}}}});
    }

    std::unique_ptr<ClientVerificationWorker> newWorker()
    {
        auto worker = std::make_unique<ClientVerificationWorker>();
        worker->setClient(m_client.get());
        return worker;
    }

private Q_SLOTS:
    // The server is started first because its address goes into the client and the REST
    // configuration. The box id is set here for REST requests, while init() sets the one in
    // DownlinkConfig, which a case may change.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_client = clientForStandIn(m_server);
        SWGClientConfigProvider::instance()->setServer(m_server.hostAndPort());
        SWGClientConfigProvider::instance()->setHttps(false);
        SWGClientConfigProvider::instance()->setBoxId(QStringLiteral("box-1"));
        m_lines = std::make_unique<CategoryLines>("worker.clientverification");
        // Turns the fixed 1800 s interval into 1.8 s, so that refusedKeyOfferedAgain() can wait
        // for a real tick.
        FixedIntervals::setScaleForTesting(0.001);
    }

    void cleanupTestCase() { m_lines.reset(); }

    // Every case starts with a key the server never accepted.
    void init()
    {
        CommunicationUtil::resetServerVersionForTesting();
        m_server.setScenario(versionScenario("11.3"));
        DownlinkConfig::instance()->setLocalValue(BOXID, QStringLiteral("box-1"));
        // The warning is announced only if there is a key to discard, because QTest fails a case
        // whose announced message never comes. Without discarding, a key verified in one case
        // would keep the next from registering.
        if (QFile::exists(QString::fromStdString(paths::getKeyFile("id_rsa.pem")))) {
            QTest::ignoreMessage(QtWarningMsg, "Discarding current key!");
            QVERIFY(ClientVerificationProvider::instance()->discardKey());
        }
        // Cleared last, so that lines logged while discarding the key don't shift the positions
        // that answers() checks.
        m_lines->clear();
    }

    // A status of 200 verifies the key whatever the body says, even the unknown result "Later";
    // the body only chooses the log line. The statuses 400, 409 and 503 leave it unverified. The
    // lines are compared literally, so a text changed in the worker has to be changed here too.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("verified");
        QTest::newRow("created") << 200 << QByteArray("\"Created\"")
                                 << QStringLiteral("Sucessfully registered public key for client verification.") << true;
        QTest::newRow("already-submitted") << 200 << QByteArray("\"alreadysubmitted\"")
                                           << QStringLiteral("Client verification key already submitted.") << true;
        QTest::newRow("unknown-result")
                << 200 << QByteArray("\"Later\"")
                << QStringLiteral("Client verification key registration succeeded with unknown result: Later") << true;
        QTest::newRow("denied") << 400 << QByteArray() << QStringLiteral("Server denied client verification key!") << false;
        QTest::newRow("conflict") << 409 << QByteArray()
                                  << QStringLiteral("Server has already registered a different client verification key!")
                                  << false;
        QTest::newRow("server-error") << 503 << QByteArray()
                                      << QStringLiteral("Could not register public key for client verification, status 503: ")
                                      << false;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        QFETCH(bool, verified);
        answerRegistration(status, body);
        const int before = registrations().size();
        auto worker = newWorker();
        worker->run();
        // The first line comes when the request is started and the second when its answer is
        // handled. Waiting for two lines therefore means that the verified state is settled.
        QTRY_VERIFY_WITH_TIMEOUT(workerLines().size() >= 2, 10000);
        QCOMPARE(workerLines().at(0), QStringLiteral("Registering public key for client verification"));
        // Only the beginning is compared, because the line for 503 goes on with error details
        // after the colon.
        QVERIFY2(workerLines().at(1).startsWith(line), qPrintable(workerLines().at(1)));
        QCOMPARE(ClientVerificationProvider::instance()->isVerified(), verified);

        QCOMPARE(registrations().size(), before + 1);
        const QJsonObject record = registrations().last();
        // The whole object is compared, so a missing field fails the case and so does an
        // additional one.
        QCOMPARE(bodyOf(record), (QJsonObject{{QStringLiteral("ClientPublicKey"),
                                               ClientVerificationProvider::instance()->publicKeyXml()},
                                              {QStringLiteral("Version"), 2},
                                              {QStringLiteral("BoxId"), QStringLiteral("box-1")}}));
        const QJsonObject headers = record.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("x-box-id")).toString(), QStringLiteral("box-1"));
        // Unverified, the registration itself carries no signature.
        QVERIFY(headers.value(QStringLiteral("x-cvsignature")).isUndefined());
        QVERIFY(record.value(QStringLiteral("keyRegistered")).toBool());

        // A verified key is not offered again.
        worker->run();
        if (verified)
            QCOMPARE(registrations().size(), before + 1);
        else
            QTRY_COMPARE_WITH_TIMEOUT(registrations().size(), before + 2, 10000);
    }

    // With Prism behind the stand-in, the registration is checked against the
    // REST description; its answer "Created" verifies the key.
    void registrationPassesTheDescription()
    {
        PrismPeer prism;
        QVERIFY2(prism.start(), prism.output().constData());
        m_server.setRestAnswers(QJsonObject{{QStringLiteral("upstream"), prism.basePath()}});
        auto worker = newWorker();
        worker->run();
        QTRY_VERIFY_WITH_TIMEOUT(workerLines().size() >= 2, 20000);
        QCOMPARE(workerLines().at(1), QStringLiteral("Sucessfully registered public key for client verification."));
        QVERIFY(ClientVerificationProvider::instance()->isVerified());
    }

    // A refused key is offered unchanged on the next tick (1800 s, scaled to
    // 1.8 s) until the server takes it.
    void refusedKeyOfferedAgain()
    {
        answerRegistration(409, QByteArray());
        const int before = registrations().size();
        auto worker = newWorker();
        QElapsedTimer clock;
        clock.start();
        // Here the worker runs by its own timing: start() and the online signal set it going, and
        // no run() is called by hand.
        worker->start();
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);
        QTRY_VERIFY_WITH_TIMEOUT(registrations().size() >= before + 1, 10000);
        const qint64 first = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(registrations().size() >= before + 2, 10000);
        // The lower bound is 1500 ms and not 1800, because the first time is read only when the
        // polling notices the request. That may be a little after it arrived, which makes the
        // measured gap shorter than the tick.
        QVERIFY2(clock.elapsed() - first >= 1500, qPrintable(QString::number(clock.elapsed() - first)));
        const QList<QJsonObject> offered = registrations().mid(before);
        QCOMPARE(bodyOf(offered.at(1)).value(QStringLiteral("ClientPublicKey")),
                 bodyOf(offered.at(0)).value(QStringLiteral("ClientPublicKey")));
        QVERIFY(!ClientVerificationProvider::instance()->isVerified());

        // From here on the next tick's offer is accepted. The key sent then must still be the
        // first one: a refusal must not lead to a new key.
        answerRegistration(200, "\"Created\"");
        QTRY_VERIFY_WITH_TIMEOUT(ClientVerificationProvider::instance()->isVerified(), 10000);
        QCOMPARE(bodyOf(registrations().last()).value(QStringLiteral("ClientPublicKey")),
                 bodyOf(offered.at(0)).value(QStringLiteral("ClientPublicKey")));
        worker->stop();
        // The monitor is a singleton, so its other listeners heard the true sent above as well.
        // This takes it back before the next case.
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(false);
    }

    // Once registered, SOAP and REST requests carry signatures of that key.
    void signedRequestsAfterRegistration()
    {
        answerRegistration(200, "\"Created\"");
        auto worker = newWorker();
        worker->run();
        QTRY_VERIFY_WITH_TIMEOUT(ClientVerificationProvider::instance()->isVerified(), 10000);

        // The signature has to be renewed once the key is verified and before apiConfig() is read
        // for the new API object. In the other order, the object could be built from a
        // configuration without a signature.
        SWGClientConfigProvider::instance()->updateSignature();
        Swagger::SWGBoxApi api(SWGClientConfigProvider::instance()->apiConfig(), nullptr);
        QSignalSpy done(&api, &Swagger::SWGBoxApi::boxGetNumberOfScreensSignal);
        api.boxGetNumberOfScreens();
        QVERIFY(done.wait(10000));
        QCOMPARE(m_server.restRecords().last().value(QStringLiteral("signatureValid")), QJsonValue(true));

        // Other SOAP calls may have left signature records already, so the count is taken just
        // before the call, which must add exactly one.
        const int signedBefore = m_server.soapSignatureRecords().size();
        m_client->commitActionListItem(7, 1);
        QCOMPARE(m_server.soapSignatureRecords().size(), signedBefore + 1);
        const QJsonObject soap = m_server.soapSignatureRecords().last();
        QCOMPARE(soap.value(QStringLiteral("operation")).toString(), QStringLiteral("CommitActionListItem"));
        QCOMPARE(soap.value(QStringLiteral("signatureValid")), QJsonValue(true));
    }

    // Two rows have a server that is new enough but a box id, "init" or "system", for which no key
    // is registered. The third has a usable id and a server at 11.2, just below the required
    // version.
    void nothingToDo_data()
    {
        QTest::addColumn<QString>("boxId");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("uninitialised") << QStringLiteral("init") << QByteArray("11.3");
        QTest::newRow("system-box") << QStringLiteral("system") << QByteArray("11.3");
        QTest::newRow("server-11.2") << QStringLiteral("box-1") << QByteArray("11.2");
    }

    void nothingToDo()
    {
        QFETCH(QString, boxId);
        QFETCH(QByteArray, version);
        DownlinkConfig::instance()->setLocalValue(BOXID, boxId);
        m_server.setScenario(versionScenario(version));
        const bool tooOld = version != "11.3";
        // Announced once although the worker runs twice in this row: the second run meets a
        // version that would do and still must not register.
        if (tooOld)
            QTest::ignoreMessage(QtWarningMsg, "ClientVerificationWorker: Server version requirement not met");
        const int before = registrations().size();
        auto worker = newWorker();
        worker->run();
        if (tooOld) {
            // Not tried again in this process.
            m_server.setScenario(versionScenario("11.3"));
            CommunicationUtil::resetServerVersionForTesting();
            worker->run();
        }
        QCOMPARE(registrations().size(), before);
    }

    // Reports from 10.2.0.9, features from 11, the key from 11.3.
    void serverVersionGates_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("features");
        QTest::addColumn<bool>("key");
        QTest::newRow("10.9") << QByteArray("10.9") << false << false;
        QTest::newRow("11.0") << QByteArray("11.0") << true << false;
        QTest::newRow("11.3") << QByteArray("11.3") << true << true;
    }

    // Runs the three workers against one server version and checks what reaches the server. The
    // report and the key go over REST, the features over SOAP, so they are counted in different
    // lists.
    void serverVersionGates()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, features);
        QFETCH(bool, key);
        m_server.setScenario(versionScenario(version));
        answerRegistration(200, "\"Created\"");
        // The key path has an answer of its own, as the worker reads "Created" from it. The report
        // is covered by the general entry and gets "true".
        m_server.setRestAnswers(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200},
                                                                             {QStringLiteral("body"), QStringLiteral("true")}}},
                                            {QStringLiteral("POST /box/publicKey"),
                                             QJsonObject{{QStringLiteral("status"), 200},
                                                         {QStringLiteral("body"), QStringLiteral("\"Created\"")}}}});
        QVERIFY(ReportStorage::instance()->addReport(QStringLiteral("guid-1"), QStringLiteral("r"), QString(),
                                                     QJsonObject(), ReportStorage::WebSpotReportLevel));
        const int restBefore = m_server.restRecords().size();
        const int commitsBefore = decodedCalls(m_server, QStringLiteral("CommitSupportedFeatures")).size();
        if (!features)
            QTest::ignoreMessage(QtWarningMsg, "SupportedFeaturesWorker: Server version requirement not met");
        if (!key)
            QTest::ignoreMessage(QtWarningMsg, "ClientVerificationWorker: Server version requirement not met");

        ReportSendWorker reports(nullptr, 1800);
        SupportedFeaturesWorker announcer;
        auto registrar = newWorker();
        reports.setClient(m_client.get());
        announcer.setClient(m_client.get());
        reports.run();
        announcer.run();
        registrar->run();

        // The report accounts for one REST request and the key for a second, so 2 are expected at
        // 11.3 and 1 below that. The features don't count here.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.restRecords().size() >= restBefore + (key ? 2 : 1), 10000);
        QStringList paths;
        for (const QJsonObject &record : m_server.restRecords().mid(restBefore))
            paths << record.value(QStringLiteral("path")).toString();
        QVERIFY2(paths.contains(QStringLiteral("/kw5/WebServices/HE/api/genericReports/submit/guid-1")),
                 qPrintable(paths.join(QLatin1Char(' '))));
        QCOMPARE(paths.contains(registrationPath), key);
        QCOMPARE(decodedCalls(m_server, QStringLiteral("CommitSupportedFeatures")).size(),
                 commitsBefore + (features ? 1 : 0));
        if (key)
            QTRY_VERIFY_WITH_TIMEOUT(ClientVerificationProvider::instance()->isVerified(), 10000);
    }
};

OV_TEST_MAIN(TestClientVerificationWorker)
#include "tst_clientverificationworker.moc"

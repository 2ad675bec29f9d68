// Plug-in reports from a real reports.db to the content-server stand-in's
// REST side: packages per box and plug-in of at most the limit, "from" and
// "to", the box id header, and which answers mark the rows sent.
#include "testsupport/testmain.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/reportsendworker.h"
#include "rest/swggenericreportdataapi.h"
#include "rest/tests/restpeers.h"
#include "settings/settingkeys.h"
#include "standincalls.h"
#include "stores/reportstorage.h"

#include <QSqlQuery>

#include <memory>

namespace {

const QString pluginA = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString pluginB = QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0");
// Whatever follows this prefix in a recorded path is the plug-in's GUID.
// packagesOfTheLimitPerRun() cuts the prefix off by its length, so the slash at the end has to
// stay.
const QString submitPrefix = QStringLiteral("/kw5/WebServices/HE/api/genericReports/submit/");

// The version is pasted into the JSON as it stands, so it may hold no quote or backslash.
QByteArray versionScenario(const QByteArray &version)
{
    return results("\"GetServerVersion\":{\"GetServerVersionResult\":\"" + version + "\"}");
}

// Without a guid the rows of both plug-ins count together. A failed query gives -1, which no
// caller expects, so a broken database cannot pass for "everything sent".
int unsent(const QString &guid = QString())
{
    QSqlQuery query(ReportStorage::instance()->database());
    query.prepare(guid.isEmpty() ? QStringLiteral("SELECT COUNT(*) FROM reports WHERE sent = 0")
                                 : QStringLiteral("SELECT COUNT(*) FROM reports WHERE sent = 0 AND pluginGuid = :g"));
    if (!guid.isEmpty())
        query.bindValue(QStringLiteral(":g"), guid);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

// Report ids start at r-0 on every call, so two plug-ins filled in one test share ids. The payload
// n repeats the index, which lets fromAndTo() tell which report it got back. An empty boxId stores
// a report without one. A QVERIFY that fails here leaves only this helper, and the calling test
// goes on.
void addReports(const QString &guid, const QString &boxId, int count)
{
    ReportStorage *store = ReportStorage::instance();
    QVERIFY(store->transaction());
    for (int i = 0; i < count; ++i)
        QVERIFY(store->addReport(guid, QStringLiteral("r-%1").arg(i), boxId, QJsonObject{{QStringLiteral("n"), i}},
                                 ReportStorage::WebSpotReportLevel));
    QVERIFY(store->commit());
}

QJsonObject body(const QJsonObject &record)
{
    return QJsonDocument::fromJson(record.value(QStringLiteral("body")).toString().toUtf8()).object();
}

} // namespace

class TestReportSendWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    // Made once and lent to each test's worker as a plain pointer. It is declared before m_worker
    // so that it is destroyed after it.
    std::unique_ptr<DLNetClient> m_client;
    std::unique_ptr<ReportSendWorker> m_worker;
    int m_recordsBefore = 0;

    QList<QJsonObject> newRecords() const { return m_server.restRecords().mid(m_recordsBefore); }

    void answer(int status, const QString &text)
    {
        m_server.setRestAnswers(QJsonObject{
                {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), text}}}});
    }

    // One run; waits until the stand-in has seen `requests` more requests.
    void runAndWait(int requests)
    {
        // The mark has to be set before run(), or a request recorded at once would fall in front
        // of it and never be counted.
        m_recordsBefore = m_server.restRecords().size();
        m_worker->run();
        // The count must match exactly: a surplus request already recorded makes the wait time
        // out. A request seen here need not have had its answer handled yet, which is why the
        // tests wait on unsent() or on the API object afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(newRecords().size(), requests, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_client = clientForStandIn(m_server);
        QVERIFY(ReportStorage::instance());
    }

    void init()
    {
        QSqlQuery(ReportStorage::instance()->database()).exec(QStringLiteral("DELETE FROM reports"));
        // The version is kept outside the worker, so a new worker alone would not forget it, and a
        // row of serverVersionGate() could be judged by the version of the test before.
        CommunicationUtil::resetServerVersionForTesting();
        m_server.setScenario(versionScenario("10.2.0.9"));
        // Puts back the plain acceptance after tests that set a refusal or an upstream.
        answer(200, QStringLiteral("true"));
        m_worker = std::make_unique<ReportSendWorker>(nullptr, 1800);
        m_worker->setClient(m_client.get());
    }

    // Deleting the worker also deletes the API objects that are its children, so no late answer
    // reaches into the next test's rows.
    void cleanup() { m_worker.reset(); }

    // 1200 of one plug-in go 500 per run, beside the other plug-in's package;
    // a report stored without box id names the agent's own.
    void packagesOfTheLimitPerRun()
    {
        addReports(pluginA, QString(), 1200);
        addReports(pluginB, QStringLiteral("box-9"), 3);
        QMap<QString, int> sizes;
        for (const int expectedA : {500, 500, 200}) {
            // Only the first round has two requests, 500 of pluginA and the 3 of pluginB. In the
            // second round expectedA is 500 again, but sizes is filled by then, so one request is
            // awaited, as in the third.
            const int requests = expectedA == 500 && sizes.isEmpty() ? 2 : 1;
            runAndWait(requests);
            for (const QJsonObject &record : newRecords()) {
                const QString path = record.value(QStringLiteral("path")).toString();
                QVERIFY2(path.startsWith(submitPrefix), qPrintable(path));
                const QString guid = path.mid(submitPrefix.size());
                const QString boxId = record.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-box-id")).toString();
                QCOMPARE(boxId, guid == pluginA ? QStringLiteral("box-1") : QStringLiteral("box-9"));
                // A missing key reads as undefined, while a header sent with an empty value would
                // be there and fail the check.
                QVERIFY(record.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-cvsignature")).isUndefined());
                const int size = body(record).value(QStringLiteral("entries")).toArray().size();
                if (guid == pluginA)
                    QCOMPARE(size, expectedA);
                else
                    QCOMPARE(size, 3);
                sizes[guid] += size;
            }
            // Counts both plug-ins, so the first round's 700 is reached only once pluginB's 3 rows
            // are marked too; then come 200 and 0. The next run picks from the unsent rows, so it
            // must not start before this package's rows are marked.
            QTRY_COMPARE_WITH_TIMEOUT(unsent(), 1200 - sizes.value(pluginA), 10000);
        }
        QCOMPARE(sizes.value(pluginB), 3);
        // Nothing left: the next run sends nothing.
        m_recordsBefore = m_server.restRecords().size();
        m_worker->run();
        QCOMPARE(unsent(), 0);
    }

    void fromAndTo_data()
    {
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Recent days (the clean-up drops reports older than 30 days).
        const QString day = QDate::currentDate().addDays(-2).toString(Qt::ISODate);
        const QString nextDay = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        // The earliest stamp is second, the latest last, and one report has none. "from" must
        // therefore be the 09:59:59.999 and not the first entry's 10:00, and the missing stamp
        // must not win as the smallest. All offsets are equal, so text order is also time order.
        QTest::newRow("text-order") << QStringList{day + QStringLiteral("T10:00:00.000+02:00"),
                                                   day + QStringLiteral("T09:59:59.999+02:00"), QString(),
                                                   nextDay + QStringLiteral("T00:00:00.000+02:00")}
                                    << day + QStringLiteral("T09:59:59.999+02:00")
                                    << nextDay + QStringLiteral("T00:00:00.000+02:00");
        QTest::newRow("none-has-one") << QStringList{QString(), QString()} << QString() << QString();
    }

    void fromAndTo()
    {
        QFETCH(QStringList, stamps);
        QFETCH(QString, from);
        QFETCH(QString, to);
        addReports(pluginA, QString(), stamps.size());
        QSqlQuery query(ReportStorage::instance()->database());
        query.prepare(QStringLiteral("UPDATE reports SET timestamp = :t WHERE reportID = :id"));
        for (int i = 0; i < stamps.size(); ++i) {
            // A report without time stamp holds NULL (the clean-up keeps it).
            query.bindValue(QStringLiteral(":t"), stamps.at(i).isEmpty() ? QVariant() : QVariant(stamps.at(i)));
            // addReports() numbered the reports from r-0, so stamp i lands on report r-i.
            query.bindValue(QStringLiteral(":id"), QStringLiteral("r-%1").arg(i));
            QVERIFY(query.exec());
        }
        runAndWait(1);
        const QJsonObject package = body(newRecords().at(0));
        QCOMPARE(package.value(QStringLiteral("from")).toString(), from);
        QCOMPARE(package.value(QStringLiteral("to")).toString(), to);
        QCOMPARE(package.value(QStringLiteral("entries")).toArray().size(), stamps.size());
        // In the text-order row r-1 carries the earliest stamp and is still the second entry: the
        // entries keep the order they were stored in. Both data rows have at least two stamps, so
        // index 1 exists.
        const QJsonObject entry = package.value(QStringLiteral("entries")).toArray().at(1).toObject();
        QCOMPARE(entry.value(QStringLiteral("reportId")).toString(), QStringLiteral("r-1"));
        QCOMPARE(entry.value(QStringLiteral("data")).toObject(), (QJsonObject{{QStringLiteral("n"), 1}}));
    }

    // Only an answer true marks the rows; the others leave them for the next run.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("true") << 200 << QStringLiteral("true") << true;
        QTest::newRow("false") << 200 << QStringLiteral("false") << false;
        QTest::newRow("empty") << 200 << QString() << false;
        // The body alone would be an acceptance; the status has to overrule it.
        QTest::newRow("http-500") << 500 << QStringLiteral("true") << false;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        addReports(pluginA, QString(), 4);
        answer(status, text);
        // An announced message that does not come fails the test, so it is announced only for the
        // answers with status 200 that are not true. The 500 row does not get this warning.
        if (status == 200 && !accepted)
            QTest::ignoreMessage(QtWarningMsg, "Server did not accept report data");
        runAndWait(1);
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(unsent(), 0, 10000);
            return;
        }
        // The answer has been handled once the API object is gone.
        QTRY_VERIFY_WITH_TIMEOUT(m_worker->findChildren<Swagger::SWGGenericReportDataApi *>().isEmpty(), 10000);
        // The count is 4 before the answer arrives as well, so it says something only after the
        // wait above.
        QCOMPARE(unsent(), 4);
        // The same worker must offer all four rows again, in one package, once the server accepts.
        answer(200, QStringLiteral("true"));
        runAndWait(1);
        QCOMPARE(body(newRecords().at(0)).value(QStringLiteral("entries")).toArray().size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(unsent(), 0, 10000);
    }

    // A box id with a line break cannot name the box in a header: its reports
    // stay, the others go.
    void boxIdWithLineBreakStays()
    {
        // Written into a header as it is, this id would end the x-box-id line and begin a second
        // header.
        addReports(pluginA, QStringLiteral("box-1\r\nX-Injected: 1"), 2);
        addReports(pluginB, QStringLiteral("box-2"), 1);
        QTest::ignoreMessage(QtWarningMsg, "Reports of a box id holding a line break are not sent");
        // One request, although two plug-ins have reports: a package for pluginA would make it two
        // and the wait would fail.
        runAndWait(1);
        QCOMPARE(newRecords().at(0).value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-box-id")).toString(),
                 QStringLiteral("box-2"));
        QTRY_COMPARE_WITH_TIMEOUT(unsent(pluginB), 0, 10000);
        // Checked after pluginB's answer has been handled, so the run is through with its sending
        // by then.
        QCOMPARE(unsent(pluginA), 2);
    }

    // With Prism behind the stand-in, the packages are checked against the
    // REST description, and its answer true marks them sent.
    void packagesPassTheDescription()
    {
        PrismPeer prism;
        QVERIFY2(prism.start(), prism.output().constData());
        m_server.setRestAnswers(QJsonObject{{QStringLiteral("upstream"), prism.basePath()}});
        addReports(pluginA, QString(), 2);
        addReports(pluginB, QStringLiteral("box-9"), 1);
        runAndWait(2);
        QTRY_COMPARE_WITH_TIMEOUT(unsent(), 0, 20000);
    }

    void serverVersionGate_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("sent");
        // The last version refused and the first one accepted differ only in the fourth number.
        // The third row has just two numbers, so the comparison must cope with missing ones.
        QTest::newRow("10.2.0.8") << QByteArray("10.2.0.8") << false;
        QTest::newRow("10.2.0.9") << QByteArray("10.2.0.9") << true;
        QTest::newRow("11.0") << QByteArray("11.0") << true;
    }

    void serverVersionGate()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, sent);
        // Replaces the version set by init() before any run has asked for it.
        m_server.setScenario(versionScenario(version));
        addReports(pluginA, QString(), 1);
        if (!sent) {
            QTest::ignoreMessage(QtWarningMsg, "Server version requirement for sending reports not met");
            // Set by hand, as runAndWait() is meant for runs that do send something.
            m_recordsBefore = m_server.restRecords().size();
            m_worker->run();
            QCOMPARE(unsent(), 1);
            QCOMPARE(newRecords().size(), 0);
            return;
        }
        runAndWait(1);
        QTRY_COMPARE_WITH_TIMEOUT(unsent(), 0, 10000);
    }
};

OV_TEST_MAIN(TestReportSendWorker)
#include "tst_reportsendworker.moc"

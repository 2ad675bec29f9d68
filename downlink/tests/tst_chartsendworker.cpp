// Chart values sent to the content-server stand-in's REST side: the 1000
// value limit and the backlog, the version gate, the body and headers, a slow
// server, failed and aborted requests.
#include "testsupport/testmain.h"

#include "downlink/chartsendworker.h"
#include "downlink/chartwriter.h"
#include "downlink/communicationutil.h"
#include "downlink/downlinkconfig.h"
#include "downlink/dlnetclient.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>

#include <memory>

namespace {

const QString guid = QStringLiteral("D2559887-E8AE-4E72-BDFD-41A9BED95F62");
const QString commitPath = QStringLiteral("/kw5/WebServices/HE/api/performancecounter/commit");

// Guards lines, since Qt calls a message handler on whichever thread logs.
QMutex linesMutex;
QStringList lines;
QtMessageHandler previousHandler = nullptr;

// Stores the text and then passes the message on, so the normal test output stays complete. The
// inner block releases the mutex before the previous handler runs; with the lock still held, a
// message logged from that handler would block on the same non-recursive mutex.
void keepLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&linesMutex);
        lines << text;
    }
    previousHandler(type, context, text);
}

// Counts the kept lines that contain the text anywhere. A shorter text therefore also matches
// longer messages: one ending at "(1000) reached." counts the line that goes on with "Need to
// reschedule." as well.
int linesWith(const QString &text)
{
    QMutexLocker locker(&linesMutex);
    return lines.filter(text).size();
}

QByteArray versionScenario(const QByteArray &version)
{
    return "{\"mode\":\"soap\",\"results\":{\"GetServerVersion\":{\"GetServerVersionResult\":\"" + version + "\"}}}";
}

// Values 0, 1, 2 ... one second apart from 2024-05-01T10:00:00.000Z.
void addValues(int chartId, int count)
{
    // One transaction covers all rows, which spares a commit for each of up to 2500 inserts. The
    // value equals its index, so a value found in a request tells its position: for a count of
    // 2500 the last one is 2499, stamped 10:41:39. A QVERIFY that fails in this helper leaves the
    // helper, not the calling case.
    ChartWriter *store = ChartWriter::instance();
    QVERIFY(store->transaction());
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < count; ++i)
        QVERIFY(store->addValue(chartId, start.addSecs(i), i));
    QVERIFY(store->commit());
}

// Counts over all charts with plain SQL, independent of the store's own query methods. A failed
// query gives -1, so it can't pass for an empty backlog of 0.
int unsent()
{
    QSqlQuery query(ChartWriter::instance()->database());
    query.exec(QStringLiteral("SELECT COUNT(*) FROM chartdata WHERE sent = 0"));
    return query.next() ? query.value(0).toInt() : -1;
}

QJsonArray body(const QJsonObject &record)
{
    return QJsonDocument::fromJson(record.value(QStringLiteral("body")).toString().toUtf8()).array();
}

// Adds up the values of all charts in one request, as the 1000 limit applies to the request and
// not to a single chart.
int valueCount(const QJsonArray &charts)
{
    int n = 0;
    for (const QJsonValue &chart : charts)
        n += chart.toObject().value(QStringLiteral("Values")).toArray().size();
    return n;
}

} // namespace

class TestChartSendWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;
    int m_recordsBefore = 0;

    // Declared after m_client, and so destroyed before it: the worker is handed a plain pointer to
    // the client and must not outlive it.
    std::unique_ptr<ChartSendWorker> m_worker;

    // A worker asking the stand-in's version through the test's client.
    ChartSendWorker *newWorker()
    {
        // Assigning a new worker deletes the one before it, so a pointer from an earlier call is
        // dead afterwards.
        m_worker = std::make_unique<ChartSendWorker>(nullptr, 36000);
        m_worker->setClient(m_client.get());
        return m_worker.get();
    }

    QList<QJsonObject> newRecords() const { return m_server.restRecords().mid(m_recordsBefore); }

    void setRest(const QByteArray &json)
    {
        m_server.setRestAnswers(QJsonDocument::fromJson(json).object());
    }

private Q_SLOTS:
    // The server has to be started first, because its address goes into the settings and the
    // client. These settings stay for all cases, so a case that changes one has to put it back.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(SERVER, m_server.hostAndPort());
        config->setLocalValue(HTTPS, false);
        config->setLocalValue(BOXID, QStringLiteral("box-7"));
        m_client = std::make_unique<DLNetClient>(m_server.endpoint(), config);
        // QSignalSpy stores signal arguments as QVariant, which needs the pointer type registered.
        // requestPastTheLimitIsAborted() reads the reply back from the spy.
        qRegisterMetaType<QNetworkReply *>();
        previousHandler = qInstallMessageHandler(keepLines);
        ChartSendWorker::setBacklogDelayForTesting(200);
    }

    // Runs after failed cases too. Deleting the worker here keeps it from running on into the next
    // case's data, and the delay is put back because the slow server row sets it to 0.
    void cleanup()
    {
        m_worker.reset();
        ChartSendWorker::setBacklogDelayForTesting(200);
    }

    // Brings store, version, limits and answers back to a known state before each data row. The
    // rows of chartdata go first, since they refer to charts by id. The version is reset so that
    // the scenario set afterwards decides, even if an earlier case used another one.
    void init()
    {
        QVERIFY(ChartWriter::instance());
        QSqlQuery query(ChartWriter::instance()->database());
        query.exec(QStringLiteral("DELETE FROM chartdata"));
        query.exec(QStringLiteral("DELETE FROM charts"));
        CommunicationUtil::resetServerVersionForTesting();
        ChartSendWorker::setInFlightLimitForTesting(120000);
        m_server.setScenario(versionScenario("11.3.2.0"));
        setRest("{}");
        m_recordsBefore = m_server.restRecords().size();
        // The captured lines are cleared last, so messages logged during this setup don't add to
        // the counts a case compares.
        QMutexLocker locker(&linesMutex);
        lines.clear();
    }

    void backlogIsSentInSlicesOfAThousand_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("prompt server") << false;
        // Slower than the backlog's pace: the server holds each answer until
        // the worker's next run has come, which waits for the reply.
        QTest::newRow("slow server") << true;
    }

    // 2500 values have to leave as 1000, 1000 and 500, each slice once, with only the first run()
    // called by hand. The following runs come from the worker's own rescheduling.
    void backlogIsSentInSlicesOfAThousand()
    {
        QFETCH(bool, slow);
        setRest(slow ? "{\"*\": {\"status\": 200, \"hold\": true}}" : "{\"*\": {\"status\": 200}}");
        const int chart = ChartWriter::instance()->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("d"));
        addValues(chart, 2500);

        // The backlog's next run is due at once: with the slow server it
        // comes while the answer is held.
        if (slow)
            ChartSendWorker::setBacklogDelayForTesting(0);
        ChartSendWorker &worker = *newWorker();
        worker.run();
        if (slow) {
            // With each answer held, the number of requests may grow only after a release. The
            // release must report exactly 1 held answer; if the run that came in between had sent
            // the same values again, two would be waiting.
            for (int request = 1; request <= 3; ++request) {
                QTRY_COMPARE_WITH_TIMEOUT(newRecords().size(), request, 10000);
                // The next run has come now, and waits for this reply
                // instead of sending the same values again.
                QCoreApplication::processEvents();
                QCOMPARE(m_server.releaseHeldRestAnswers(), 1);
            }
        }
        // Values are marked as sent once their reply is in, so a count of 0 means that all three
        // answers were handled and the records are complete.
        QTRY_COMPARE_WITH_TIMEOUT(unsent(), 0, 20000);
        const QList<QJsonObject> records = newRecords();
        QCOMPARE(records.size(), 3);
        QList<int> counts;
        for (const QJsonObject &record : records)
            counts << valueCount(body(record));
        QCOMPARE(counts, (QList<int>{1000, 1000, 500}));
        // The slices follow each other in value order.
        QCOMPARE(body(records.at(2)).at(0).toObject().value(QStringLiteral("Values")).toArray().at(0).toObject()
                         .value(QStringLiteral("Value")).toDouble(),
                 2000.0);
        // Logged after the first and the second slice, while values are left over. The third holds
        // just 500 and leaves nothing to reschedule.
        QCOMPARE(linesWith(QStringLiteral("Limit for sending chart values (1000) reached. Need to reschedule.")), 2);
    }

    // The limit is shared by all charts of a request. The first chart uses up all 1000, so the
    // second is still listed, but with an empty Values array, and its 5 values follow in a second
    // request.
    void secondChartBeyondTheLimitIsSentEmpty()
    {
        ChartWriter *store = ChartWriter::instance();
        const int first = store->addChart(guid, QStringLiteral("eth0"), QStringLiteral("one"));
        const int second = store->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("two"));
        addValues(first, 1000);
        addValues(second, 5);

        ChartSendWorker &worker = *newWorker();
        worker.run();
        QTRY_COMPARE_WITH_TIMEOUT(unsent(), 0, 10000);
        const QList<QJsonObject> records = newRecords();
        QCOMPARE(records.size(), 2);
        const QJsonArray firstBody = body(records.at(0));
        QCOMPARE(firstBody.size(), 2);
        QCOMPARE(firstBody.at(0).toObject().value(QStringLiteral("Values")).toArray().size(), 1000);
        QCOMPARE(firstBody.at(1).toObject().value(QStringLiteral("InstanceName")).toString(), QStringLiteral("wlan0"));
        QCOMPARE(firstBody.at(1).toObject().value(QStringLiteral("Values")).toArray().size(), 0);
        // The next request holds only the chart with values left.
        QCOMPARE(body(records.at(1)).size(), 1);
        QCOMPARE(valueCount(body(records.at(1))), 5);
        QCOMPARE(linesWith(QStringLiteral("Limit for sending chart values (1000) reached.")), 1);
    }

    void serverVersionGate_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("sent");
        QTest::newRow("10.0") << versionScenario("10.0.5.1") << false;
        QTest::newRow("9.9") << versionScenario("9.9") << false;
        // A SOAP fault leaves the version unknown, which counts as not good enough: nothing is
        // sent.
        QTest::newRow("unknown") << QByteArray("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}") << false;
        QTest::newRow("10.1") << versionScenario("10.1") << true;
        QTest::newRow("11.0") << versionScenario("11.0.0.0") << true;
    }

    void serverVersionGate()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, sent);
        m_server.setScenario(scenario);
        ChartWriter *store = ChartWriter::instance();
        const int chart = store->addChart(guid, QStringLiteral("wlan0 [aa]"), QStringLiteral("Signal"));
        store->addValue(chart, QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 123), Qt::UTC), 54);
        store->addValue(chart, QDateTime(QDate(2024, 5, 1), QTime(10, 5), Qt::UTC), 47.5);

        ChartSendWorker &worker = *newWorker();
        // The spy sits on the access manager the worker owns as a child object, and is connected
        // before run() so that a quick answer can't be missed.
        QSignalSpy finished(worker.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        worker.run();
        if (!sent) {
            // Nothing was even started.
            QVERIFY(worker.findChildren<QNetworkReply *>().isEmpty());
            QCOMPARE(unsent(), 2);
            return;
        }
        QVERIFY(finished.wait(10000));
        // Compared without a retry, so the worker has to mark the values while the finished signal
        // is being delivered.
        QCOMPARE(unsent(), 0);
        const QList<QJsonObject> records = newRecords();
        QCOMPARE(records.size(), 1);
        const QJsonObject record = records.first();
        QCOMPARE(record.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(record.value(QStringLiteral("path")).toString(), commitPath);
        // The body is compared as text, which also fixes its form: keys in alphabetical order as
        // QJsonObject writes them, timestamps with three millisecond digits and a Z even for a
        // full second, and 54 without a decimal point.
        QCOMPARE(record.value(QStringLiteral("body")).toString(),
                 QStringLiteral("[{\"Guid\":\"D2559887-E8AE-4E72-BDFD-41A9BED95F62\","
                                "\"InstanceDescription\":\"Signal\",\"InstanceName\":\"wlan0 [aa]\",\"Values\":["
                                "{\"CreatedUtc\":\"2024-05-01T10:00:00.123Z\",\"Value\":54},"
                                "{\"CreatedUtc\":\"2024-05-01T10:05:00.000Z\",\"Value\":47.5}]}]"));
        const QJsonObject headers = record.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("x-box-id")).toString(), QStringLiteral("box-7"));
        QCOMPARE(headers.value(QStringLiteral("content-type")).toString(),
                 QStringLiteral("application/json; charset=utf-8"));
        QCOMPARE(headers.value(QStringLiteral("accept")).toString(), QStringLiteral("application/json"));
        QVERIFY(!headers.contains(QStringLiteral("x-cvsignature")));
    }

    // A box id with line breaks (a setting, which other programs write) goes out as one header
    // line: the breaks are dropped, and no header of its own reaches the server.
    void boxIdGoesOutAsOneHeaderLine()
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(BOXID, QStringLiteral("box-7\r\nX-Injected: yes"));
        const int chart = ChartWriter::instance()->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("d"));
        addValues(chart, 1);
        ChartSendWorker &worker = *newWorker();
        QSignalSpy finished(worker.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        worker.run();
        // The outcome is kept in a variable so that the box id can be put back first. A failing
        // QVERIFY returns at once, and the later cases would then run with the id that has line
        // breaks.
        const bool answered = finished.wait(10000);
        config->setLocalValue(BOXID, QStringLiteral("box-7"));
        QVERIFY(answered);
        QCOMPARE(newRecords().size(), 1);
        const QJsonObject headers = newRecords().first().value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("x-box-id")).toString(), QStringLiteral("box-7X-Injected: yes"));
        QVERIFY(!headers.contains(QStringLiteral("x-injected")));
    }

    // A chart without values isn't enough for a request: no reply object may exist once run() has
    // returned.
    void noUnsentValuesSendNothing()
    {
        ChartWriter::instance()->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("d"));
        ChartSendWorker &worker = *newWorker();
        worker.run();
        QVERIFY(worker.findChildren<QNetworkReply *>().isEmpty());
    }

    // A status of 500 must leave the values' sent flags alone. The second run uses the same
    // worker, so this also shows that a failed request doesn't block the next one.
    void failedRequestLeavesValuesUnsent()
    {
        setRest("{\"*\": {\"status\": 500, \"body\": \"no\"}}");
        const int chart = ChartWriter::instance()->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("d"));
        addValues(chart, 3);
        ChartSendWorker &worker = *newWorker();
        QSignalSpy finished(worker.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        worker.run();
        QVERIFY(finished.wait(10000));
        QCOMPARE(unsent(), 3);
        QCOMPARE(linesWith(QStringLiteral("Sending chart data to the server failed")), 1);

        // The next run offers them again.
        setRest("{}");
        worker.run();
        QVERIFY(finished.wait(10000));
        QCOMPARE(unsent(), 0);
        QCOMPARE(valueCount(body(newRecords().last())), 3);
    }

    // With a limit of 0 a pending request is overdue as soon as run() is called again, so the case
    // needs no real waiting time.
    void requestPastTheLimitIsAborted()
    {
        setRest("{\"*\": {\"stall\": true}}");
        ChartSendWorker::setInFlightLimitForTesting(0);
        const int chart = ChartWriter::instance()->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("d"));
        addValues(chart, 3);
        ChartSendWorker &worker = *newWorker();
        QSignalSpy finished(worker.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        worker.run();
        // The first request must have reached the stalling server before the second run, otherwise
        // nothing would be recorded as sent and then aborted.
        QTRY_COMPARE_WITH_TIMEOUT(newRecords().size(), 1, 10000);
        worker.run();
        // The stalled request ends aborted and a new one carries the same values.
        QCOMPARE(finished.count(), 1);
        // The spy holds a plain pointer and doesn't own the reply, so its error is read before the
        // event loop runs again and can carry out a deferred deletion.
        QCOMPARE(finished.at(0).at(0).value<QNetworkReply *>()->error(), QNetworkReply::OperationCanceledError);
        QTRY_COMPARE_WITH_TIMEOUT(newRecords().size(), 2, 10000);
        QCOMPARE(valueCount(body(newRecords().at(1))), 3);
        // The second request meets the same stalling answer, so neither attempt may have marked a
        // value as sent.
        QCOMPARE(unsent(), 3);
    }
};

OV_TEST_MAIN(TestChartSendWorker)
#include "tst_chartsendworker.moc"

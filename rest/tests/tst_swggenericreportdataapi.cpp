// The generic-report API: acceptance texts, the failure path, the document type as one path
// segment, and the request against Prism's validation.
#include "testsupport/testmain.h"

#include "rest/swggenericreportdataapi.h"
#include "rest/tests/restpeers.h"

using namespace Swagger;

namespace {
// The report is a free-form object without a model. Each call builds an equal one, so a test can
// compare what it sent with a fresh copy.
SWGObject reportBody()
{
    SWGObject body;
    body.fromJson(QStringLiteral("{\"from\":\"2024-05-01T10:00:00\",\"to\":\"2024-05-01T11:00:00\",\"entries\":[{\"timestamp\":\"2024-05-01T10:00:00\"}]}"));
    return body;
}
}

// The tests that use the shared peer each set their own scenario first, so none depends on what an
// earlier one left behind.
class TestSwgGenericReportDataApi : public QObject
{
    Q_OBJECT
    ScriptedPeer m_peer;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_peer.start()); }

    void acceptance_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("accepted");
        // These rows fix what counts as accepted: the word true in any letter case or a number
        // other than 0, with blanks and line breaks around it ignored.
        QTest::newRow("true") << "true" << true;
        QTest::newRow("True") << "True" << true;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("padded") << "  true\r\n" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("FALSE") << "FALSE" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("false-newline") << "false\n" << false;
        // Only a bare value counts: a true inside an object does not accept the report.
        QTest::newRow("object") << "{\"ok\":true}" << false;
        QTest::newRow("no") << "no" << false;
    }

    void acceptance()
    {
        QFETCH(QString, body);
        QFETCH(bool, accepted);
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), body}});
        SWGApiConfig config(m_peer.url(QStringLiteral("/kw5/WebServices/HE")));
        config.apiKeyHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("BOX"));
        SWGGenericReportDataApi api(config, nullptr);
        QSignalSpy plain(&api, &SWGGenericReportDataApi::genericReportDataSubmitDataSignal);
        api.genericReportDataSubmitData(QStringLiteral("plugin.reports"), reportBody());
        // The plain signal also comes for a refused report: false is a result here, not an error.
        QVERIFY(plain.wait(10000));
        QCOMPARE(plain.at(0).at(0).toBool(), accepted);
        const QJsonObject request = m_peer.last();
        QCOMPARE(request.value(QStringLiteral("path")).toString(),
                 QStringLiteral("/kw5/WebServices/HE/api/genericReports/submit/plugin.reports"));
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("X-Box-Id")).toString(), QStringLiteral("BOX"));
        // This key has no value in the configuration, and it is left out rather than sent empty.
        QVERIFY(!headers.contains(QStringLiteral("X-CvSignature")));
        // The peer logs the body in Base64, so any bytes survive its JSON log. Comparing with
        // asJson() matters because QJsonObject sorts its keys: the sent text has entries, from,
        // to, not the order in which reportBody() writes them.
        QCOMPARE(QByteArray::fromBase64(request.value(QStringLiteral("body")).toString().toLatin1()),
                 reportBody().asJson().toUtf8());
    }

    void serverErrorTakesTheErrorPath()
    {
        // By its body alone this reply would count as accepted, so the test shows that the status
        // 500 decides.
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 500}, {QStringLiteral("body"), QStringLiteral("true")}});
        SWGGenericReportDataApi api(SWGApiConfig(m_peer.url(QString())), nullptr);
        QStringList order;
        connect(&api, &SWGGenericReportDataApi::genericReportDataError, this,
                [&](const QString &op, QNetworkReply::NetworkError, const QString &msg) {
                    order << op;
                    QVERIFY(msg.startsWith(QLatin1String("Error: ")));
                });
        connect(&api, &SWGGenericReportDataApi::genericReportDataSubmitDataSignalE, this, [&] { order << QStringLiteral("E"); });
        connect(&api, &SWGGenericReportDataApi::genericReportDataSubmitDataSignalEFull, this, [&] { order << QStringLiteral("EFull"); });
        // Should the success signal come as well, "plain" would enter the list and the comparison
        // would fail.
        connect(&api, &SWGGenericReportDataApi::genericReportDataSubmitDataSignal, this, [&] { order << QStringLiteral("plain"); });
        api.genericReportDataSubmitData(QStringLiteral("t"), reportBody());
        // The call only starts the request; the signals arrive while this line runs the event
        // loop.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 10000);
        QCOMPARE(order, QStringList({QStringLiteral("genericReportDataSubmitData"), QStringLiteral("E"), QStringLiteral("EFull")}));
    }

    void documentTypeStaysOneSegment_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        // Each slash inside the type becomes %2F, so "a/../b" turns into a%2F..%2Fb and the dots
        // cannot step up out of submit.
        QTest::newRow("dot-dot") << "a/../b" << "/api/genericReports/submit/a%2F..%2Fb";
        // Unescaped, the ? would start a query and the # a fragment, which is not sent at all. As
        // %3F, %3D and %23 they stay part of the name.
        QTest::newRow("query") << "x?y=1#z" << "/api/genericReports/submit/x%3Fy%3D1%23z";
        QTest::newRow("space") << "a b" << "/api/genericReports/submit/a%20b";
    }

    void documentTypeStaysOneSegment()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("true")}});
        SWGGenericReportDataApi api(SWGApiConfig(m_peer.url(QString())), nullptr);
        QSignalSpy plain(&api, &SWGGenericReportDataApi::genericReportDataSubmitDataSignal);
        api.genericReportDataSubmitData(type, reportBody());
        QVERIFY(plain.wait(10000));
        // The peer logs the path still escaped, so the comparison covers the exact bytes of the
        // request line.
        QCOMPARE(m_peer.last().value(QStringLiteral("path")).toString(), path);
    }

    void acceptedByTheDescription()
    {
        // Prism is started in this test alone, so the others run without it; its destructor stops
        // it at the end.
        PrismPeer prism;
        QVERIFY2(prism.start(), prism.output().constData());
        SWGApiConfig config(prism.basePath());
        config.apiKeyHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("BOX"));
        SWGGenericReportDataApi api(config, nullptr);
        QSignalSpy plain(&api, &SWGGenericReportDataApi::genericReportDataSubmitDataSignal);
        QSignalSpy error(&api, &SWGGenericReportDataApi::genericReportDataError);
        auto reply = api.genericReportDataSubmitData(QStringLiteral("plugin.reports"), reportBody());
        // Waiting for either signal lets a rejection show up at once, with its message in the next
        // check, instead of after the full 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(plain.size() + error.size() == 1, 20000);
        QVERIFY2(error.isEmpty(), qPrintable(reply->message));
        QCOMPARE(plain.at(0).at(0).toBool(), true);
    }
};

OV_TEST_MAIN(TestSwgGenericReportDataApi)
#include "tst_swggenericreportdataapi.moc"

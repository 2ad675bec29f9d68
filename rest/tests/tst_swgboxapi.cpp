// The box API: the public-key registration against Prism, which validates each request against
// the project's REST description, and the reply handling against the scripted peer.
#include "testsupport/testmain.h"

#include "rest/swgboxapi.h"
#include "rest/tests/restpeers.h"

#include <QPointer>

using namespace Swagger;

namespace {
// The body names the same box as the X-Box-Id header of the tests that send one.
SWGSendPublicKeyRequest agentRequest()
{
    SWGSendPublicKeyRequest body;
    body.setBoxId(QStringLiteral("BOX-1"));
    body.setVersion(2);
    body.setClientPublicKey(QStringLiteral("<RSAKeyValue><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>"));
    return body;
}

// A day's counts as the agent sends them: the day's date in all its forms.
SWGSendSpotCountRequest spotCounts()
{
    // The offset is 7200 seconds, so local midnight of 1 May is 2024-04-30T22:00 in UTC: the UTC
    // form set below carries the previous date.
    const QDateTime day(QDate(2024, 5, 1), QTime(0, 0), Qt::OffsetFromUTC, 7200);
    SWGOvDateTimeOffset date;
    date.setDateTimeOffset(day);
    date.setDateTime(day);
    date.setLocalDateTime(day);
    date.setUtcDateTime(day.toUTC());
    SWGSendSpotCountRequest request;
    request.setPlayDate(date);
    request.setScreenNumber(1);
    return request;
}
}

// Both peers start once and serve the tests in turn. A scenario set on m_peer stays in force until
// another replaces it; headersFromTheConfiguration sets none and gets the one from start(), as it
// runs before the tests that set their own.
class TestSwgBoxApi : public QObject
{
    Q_OBJECT
    ScriptedPeer m_peer;
    PrismPeer m_prism;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_peer.start());
        // A failure in initTestCase keeps the other tests from running, so the message carries
        // Prism's own output to show the cause.
        QVERIFY2(m_prism.start(), m_prism.output().constData());
    }

    void publicKeyAcceptedByTheDescription()
    {
        SWGApiConfig config(m_prism.basePath());  // Prism serves the paths without the description's basePath
        config.apiKeyHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("BOX-1"));
        config.apiKeyHeaders.insert(QStringLiteral("X-CvSignature"), QStringLiteral("c2lnbmF0dXJl"));
        config.apiKeyHeaders.insert(QStringLiteral("X-CvTimestamp"), QStringLiteral("2024-05-01T10:00:00.000+02:00"));
        SWGBoxApi api(config, nullptr);
        // Both spies exist before the call, so neither outcome can be missed.
        QSignalSpy ok(&api, &SWGBoxApi::boxSendPublicKeySignal);
        QSignalSpy failed(&api, &SWGBoxApi::boxError);
        auto reply = api.boxSendPublicKey(agentRequest());
        // On success wait() ends early. On failure the success signal does not come, so wait()
        // uses up its 20 seconds and the second condition lets the test go on to report the error
        // text.
        QVERIFY(ok.wait(20000) || !failed.isEmpty());
        // Holding the shared pointer keeps the worker alive, so its message, body and network
        // reply can still be read after the signal.
        QVERIFY2(failed.isEmpty(), qPrintable(reply->message + QLatin1Char(' ') + QString::fromUtf8(reply->response)));
        QCOMPARE(reply->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(ok.at(0).at(0).toString(), QStringLiteral("Created"));
    }

    // Every operation of the box API as the description has it: Prism validates each request
    // (method, path, query, headers, body) and answers from the description.
    void everyOperationMatchesTheDescription_data()
    {
        QTest::addColumn<QString>("operation");
        // Each name is both the row's label and its data. A name added here needs a branch in the
        // test below, because the last else sends anything unmatched as boxUpload.
        for (const char *name :
             {"boxCommitSupportedFeatures", "boxCreateAndInitialize", "boxGetHolidayList", "boxGetNumberOfScreens",
              "boxGetPlayerDetails", "boxGetPlaytimes", "boxGetScreenConfigs", "boxInitialize", "boxSendHeartbeats",
              "boxSendPublicKey", "boxSendQuickStatus", "boxSendSpotCounts", "boxSendStatus", "boxUpload"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyOperationMatchesTheDescription()
    {
        QFETCH(QString, operation);
        SWGApiConfig config(m_prism.basePath());
        config.apiKeyHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("BOX-1"));
        config.apiKeyHeaders.insert(QStringLiteral("X-CvSignature"), QStringLiteral("c2lnbmF0dXJl"));
        config.apiKeyHeaders.insert(QStringLiteral("X-CvTimestamp"), QStringLiteral("2024-05-01T10:00:00.000+02:00"));
        SWGBoxApi api(config, nullptr);
        // Whatever reply type an operation returns, it is held as the base worker, so one set of
        // checks fits them all.
        QSharedPointer<SWGHttpRequestWorker> reply;
        if (operation == QLatin1String("boxCommitSupportedFeatures"))
            reply = api.boxCommitSupportedFeatures({QStringLiteral("feature")});
        else if (operation == QLatin1String("boxCreateAndInitialize"))
            reply = api.boxCreateAndInitialize(SWGCreateAndInitializePlayerRequest());
        else if (operation == QLatin1String("boxGetHolidayList"))
            reply = api.boxGetHolidayList();
        else if (operation == QLatin1String("boxGetNumberOfScreens"))
            reply = api.boxGetNumberOfScreens();
        else if (operation == QLatin1String("boxGetPlayerDetails"))
            reply = api.boxGetPlayerDetails();
        else if (operation == QLatin1String("boxGetPlaytimes"))
            reply = api.boxGetPlaytimes(1, 7);
        else if (operation == QLatin1String("boxGetScreenConfigs"))
            reply = api.boxGetScreenConfigs();
        else if (operation == QLatin1String("boxInitialize"))
            reply = api.boxInitialize(SWGInitializeBoxRequest());
        else if (operation == QLatin1String("boxSendHeartbeats"))
            reply = api.boxSendHeartbeats({SWGPlayerHeartbeat()});
        else if (operation == QLatin1String("boxSendPublicKey"))
            reply = api.boxSendPublicKey(agentRequest());
        else if (operation == QLatin1String("boxSendQuickStatus"))
            reply = api.boxSendQuickStatus(SWGSendQuickStatusRequest());
        else if (operation == QLatin1String("boxSendSpotCounts"))
            reply = api.boxSendSpotCounts(spotCounts());
        else if (operation == QLatin1String("boxSendStatus"))
            reply = api.boxSendStatus(SWGSendStatusRequest());
        else
            reply = api.boxUpload(SWGUploadRequest());
        // The request is already under way, but its end is reported through the event loop, which
        // runs only inside wait(), so a spy made now still sees it.
        QSignalSpy finished(reply.data(), &SWGHttpRequestWorker::finished);
        QVERIFY(finished.wait(20000));
        // The response body is printed next to the error, because a validation failure is
        // explained there and not in the network error's text.
        QVERIFY2(reply->error_type == QNetworkReply::NoError,
                 qPrintable(reply->error_str + QLatin1Char(' ') + QString::fromUtf8(reply->response)));
        QCOMPARE(reply->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    void invalidRequestIsRejectedByTheDescription()
    {
        // Without the box id header Prism's validation answers 422: the failure path.
        SWGBoxApi api(SWGApiConfig(m_prism.basePath()), nullptr);
        // Each handler appends its own mark, so the list shows which signals came and in what
        // order.
        QStringList order;
        connect(&api, &SWGBoxApi::boxError, this, [&](const QString &op, QNetworkReply::NetworkError, const QString &msg) {
            order << QStringLiteral("boxError:") + op;
            // Inside a lambda QVERIFY returns from the lambda only; the failure is still recorded
            // against the running test.
            QVERIFY(msg.startsWith(QLatin1String("Error: ")));
        });
        connect(&api, &SWGBoxApi::boxSendPublicKeySignalE, this, [&] { order << QStringLiteral("E"); });
        connect(&api, &SWGBoxApi::boxSendPublicKeySignalEFull, this, [&] { order << QStringLiteral("EFull"); });
        // Connected to prove its absence: a plain signal on the failure path would put "plain"
        // into the list and break the comparison.
        connect(&api, &SWGBoxApi::boxSendPublicKeySignal, this, [&] { order << QStringLiteral("plain"); });
        auto reply = api.boxSendPublicKey(agentRequest());
        // Runs the event loop until three signals have come. The next line then fixes their order:
        // the API-wide error first, then the operation's own two.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 20000);
        QCOMPARE(order, QStringList({QStringLiteral("boxError:boxSendPublicKey"), QStringLiteral("E"), QStringLiteral("EFull")}));
        QCOMPARE(reply->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 422);
    }

    void headersFromTheConfiguration()
    {
        SWGApiConfig config(m_peer.url(QStringLiteral("/kw5/WebServices/HE")));
        config.apiKeyHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("B"));
        config.apiKeyHeaders.insert(QStringLiteral("X-CvSignature"), QStringLiteral("S"));
        config.apiKeyHeaders.insert(QStringLiteral("X-CvTimestamp"), QStringLiteral("T"));
        config.apiKeyHeaders.insert(QStringLiteral("X-Other"), QStringLiteral("O"));
        // The same name as one of the API key headers but another value, to show which wins: the
        // default header replaces the key.
        config.defaultHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("override"));
        SWGBoxApi api(config, nullptr);
        QSignalSpy done(&api, &SWGBoxApi::boxInitializeSignal);
        api.boxInitialize(SWGInitializeBoxRequest());
        QVERIFY(done.wait(10000));
        const QJsonObject headers = m_peer.last().value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("X-Box-Id")).toString(), QStringLiteral("override"));
        QVERIFY(!headers.contains(QStringLiteral("X-CvSignature")));  // initialisation sends the box id only
        // A configured key goes out only with operations that use it, so X-Other stays in the
        // configuration and does not reach the request.
        QVERIFY(!headers.contains(QStringLiteral("X-Other")));

        QSignalSpy times(&api, &SWGBoxApi::boxGetPlaytimesSignal);
        api.boxGetPlaytimes(2, 14);
        QVERIFY(times.wait(10000));
        // The configured base path stands before the operation's path, and the arguments follow in
        // parameter order: (2, 14) becomes screenNumber=2&days=14.
        QCOMPARE(m_peer.last().value(QStringLiteral("path")).toString(),
                 QStringLiteral("/kw5/WebServices/HE/api/box/playtimes?screenNumber=2&days=14"));
    }

    void resultDecoding_data()
    {
        // Three operations read the same body as text, as a flag and as a number; the other
        // columns hold the expected reading of each. A body that does not fit is no error but
        // gives an empty text, false or 0.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<int>("screens");
        QTest::newRow("json-string") << "\"Created\"" << "Created" << false << 0;
        // An object is not passed on as text: its reading is the empty string, not the JSON
        // source.
        QTest::newRow("object") << "{\"a\":1}" << "" << false << 0;
        // The text keeps its blank and line break, while the flag is read from the trimmed body.
        // As a number the word gives 0.
        QTest::newRow("true-padded") << " true\n" << " true\n" << true << 0;
        QTest::newRow("upper-true") << "TRUE" << "TRUE" << true << 0;
        QTest::newRow("one") << "1" << "1" << true << 1;
        QTest::newRow("false") << "FALSE" << "FALSE" << false << 0;
        QTest::newRow("empty") << "" << "" << false << 0;
        // A number other than 0 is a true flag, so 3 reads as "3", true and 3.
        QTest::newRow("number") << "3" << "3" << true << 3;
    }

    void resultDecoding()
    {
        QFETCH(QString, body);
        QFETCH(QString, publicKey);
        QFETCH(bool, boolean);
        QFETCH(int, screens);
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), body}});
        SWGBoxApi api(SWGApiConfig(m_peer.url(QString())), nullptr);
        // The three requests run at the same time against one scenario, so it must not be changed
        // until all of them have been answered.
        auto key = api.boxSendPublicKey(SWGSendPublicKeyRequest());
        auto quick = api.boxSendQuickStatus(SWGSendQuickStatusRequest());
        auto count = api.boxGetNumberOfScreens();
        QSignalSpy last(count.data(), &SWGHttpRequestWorker::finished);
        // An empty body may leave response null, so a filled message serves as the second sign
        // that the reply has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!key->response.isNull() || key->message.size(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(quick->message.size() && count->message.size(), 10000);
        QCOMPARE(key->result, publicKey);
        QCOMPARE(quick->result, boolean);
        QCOMPARE(count->result, screens);
        QVERIFY(key->message.startsWith(QLatin1String("Success! ")));
    }

    void replyLivesUntilFinishedWithoutItsCaller()
    {
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("[{},{},{}]")}});
        SWGBoxApi api(SWGApiConfig(m_peer.url(QString())), nullptr);
        QSignalSpy lists(&api, &SWGBoxApi::boxGetScreenConfigsSignal);
        // The temporary shared pointer is gone at the end of this statement. QPointer does not own
        // the worker and turns null by itself when the worker is destroyed.
        QPointer<SWGHttpRequestWorker> watched = api.boxGetScreenConfigs().data();  // the pointer is dropped at once
        // This fails if the worker died together with its caller's pointer; something else must
        // hold it while the request runs.
        QVERIFY(watched);
        QVERIFY(lists.wait(10000));
        // An empty object still yields a model, so the three {} of the body give three list
        // entries.
        QCOMPARE(lists.at(0).at(0).value<QList<SWGScreenConfig>>().size(), 3);
        // The worker may be destroyed some time after the signal, so the check is repeated while
        // events are processed. A worker still there after 5 seconds would pile up with each
        // request.
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 5000);
    }
};

OV_TEST_MAIN(TestSwgBoxApi)
#include "tst_swgboxapi.moc"

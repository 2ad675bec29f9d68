// The REST configuration: when it is rebuilt, and the signature headers that
// follow the box key's registration, down to a request at the scripted peer.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "netclient/clientverificationprovider.h"
#include "netclient/swgclientconfigprovider.h"
#include "netclient/tests/opensslcli.h"
#include "rest/swgboxapi.h"
#include "rest/tests/restpeers.h"
#include "testsupport/contentserver.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace {
// A QMap lists its keys sorted, so the expected lists below read box id, signature, timestamp, not
// the order of these constants.
const QString boxIdHeader = QStringLiteral("X-Box-Id");
const QString timestampHeader = QStringLiteral("X-CvTimestamp");
const QString signatureHeader = QStringLiteral("X-CvSignature");

QString keyFile()
{
    // The signature check hands this file to openssl, so it has to be the key that the shared
    // instance signs with.
    return QString::fromStdString(paths::getKeyFile("id_rsa.pem"));
}

// What the registration worker sends: the box's public key.
Swagger::SWGSendPublicKeyRequest registrationRequest()
{
    Swagger::SWGSendPublicKeyRequest key;
    key.setBoxId(QStringLiteral("BOX-1"));
    key.setVersion(2);
    // Taken from the same instance that signs, so a server that keeps this key can check the
    // signatures made later.
    key.setClientPublicKey(ClientVerificationProvider::instance()->publicKeyXml());
    return key;
}
} // namespace

// The slots run in the order they are declared and share one ClientVerificationProvider, the
// process-wide instance(). Its registered state therefore carries over from slot to slot:
// initTestCase leaves the key unregistered, signatureHeadersFollowTheRegistration needs it so for
// its first check, and the later slots set the state they need themselves. Each slot builds its
// own SWGClientConfigProvider, so rebuild counts and headers start afresh.
class TestSwgClientConfigProvider : public QObject
{
    Q_OBJECT
    QTemporaryDir m_scratch;

private slots:
    void initTestCase()
    {
        // A new key, not yet registered.
        QVERIFY(ClientVerificationProvider::instance()->initialize());
        // If the key already counted as registered, the first updateSignature() in
        // signatureHeadersFollowTheRegistration would add headers where none are expected.
        QVERIFY(!ClientVerificationProvider::instance()->isVerified());
    }

    void onlyChangesRebuild()
    {
        // Only a setter that brings a new value may raise the count: the server makes it 1, the
        // box id 2 and the switch to https 3, while each repeated value leaves it as it was.
        SWGClientConfigProvider provider;
        provider.setServer(QStringLiteral("cms.example"));
        provider.setServer(QStringLiteral("cms.example"));
        QCOMPARE(provider.rebuildCount(), 1);
        provider.setHttps(false);  // already false
        QCOMPARE(provider.rebuildCount(), 1);
        provider.setBoxId(QStringLiteral("BOX-1"));
        provider.setBoxId(QStringLiteral("BOX-1"));
        QCOMPARE(provider.rebuildCount(), 2);
        provider.setHttps(true);
        QCOMPARE(provider.rebuildCount(), 3);
    }

    void basePathFollowsSchemeAndServer_data()
    {
        // Each row runs the test once; only the scheme differs, and the port given with the server
        // has to survive in the base path.
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("basePath");
        QTest::newRow("plain") << false << QStringLiteral("http://cms.example:8080/kw5/WebServices/HE");
        QTest::newRow("tls") << true << QStringLiteral("https://cms.example:8080/kw5/WebServices/HE");
    }
    void basePathFollowsSchemeAndServer()
    {
        QFETCH(bool, https);
        QFETCH(QString, basePath);
        SWGClientConfigProvider provider;
        provider.setServer(QStringLiteral("cms.example:8080"));
        provider.setHttps(https);
        provider.setBoxId(QStringLiteral("BOX-1"));
        // The setters ran one after another, so this shows the result of all three together and
        // not just of the last one.
        const Swagger::SWGApiConfig config = provider.apiConfig();
        QCOMPARE(config.basePath, basePath);
        // updateSignature() has not been called on this provider, so the box id stands alone among
        // the key headers.
        QCOMPARE(config.apiKeyHeaders, (QMap<QString, QString>{{boxIdHeader, QStringLiteral("BOX-1")}}));
        QVERIFY(config.defaultHeaders.isEmpty());
    }

    // In order: unregistered, registered, a box-id change, a request.
    void boxIdStaysOneHeaderValue()
    {
        // A line break inside the value would end the header and let the rest pass as a second
        // one. The carriage return and line feed are dropped and the remaining text is joined, so
        // the result is one odd but single value.
        SWGClientConfigProvider provider;
        provider.setBoxId(QStringLiteral("box1\r\nX-Injected: yes"));
        QCOMPARE(provider.apiConfig().apiKeyHeaders,
                 (QMap<QString, QString>{{boxIdHeader, QStringLiteral("box1X-Injected: yes")}}));
    }

    void signatureHeadersFollowTheRegistration()
    {
        ScriptedPeer peer;
        QVERIFY(peer.start());
        // The body is the plain number that the request at the end of this test has to return as
        // its screen count.
        peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("3")}});
        SWGClientConfigProvider provider;
        const QUrl peerUrl(peer.url(QString()));
        // The provider puts the scheme and the path around the server itself, so only the port is
        // taken from the peer's URL.
        provider.setServer(QStringLiteral("127.0.0.1:%1").arg(peerUrl.port()));
        provider.setBoxId(QStringLiteral("BOX-1"));

        // With an unregistered key the update succeeds quietly and adds nothing.
        provider.updateSignature();
        QCOMPARE(provider.apiConfig().apiKeyHeaders.keys(), QStringList{boxIdHeader});

        ClientVerificationProvider::instance()->setVerified();
        QCOMPARE(provider.apiConfig().apiKeyHeaders.keys(), QStringList{boxIdHeader});  // until the next update
        provider.updateSignature();
        QMap<QString, QString> headers = provider.apiConfig().apiKeyHeaders;
        // The signature and the timestamp arrive together in one update, next to the box id.
        QCOMPARE(headers.keys(), (QStringList{boxIdHeader, signatureHeader, timestampHeader}));
        const QString stamp = headers.value(timestampHeader);
        QVERIFY2(QDateTime::fromString(stamp, Qt::ISODateWithMs).isValid(), qPrintable(stamp));
        // The signed text is the timestamp exactly as the header carries it, in UTF-8, and the
        // header holds the signature in base64. Checking with the openssl tool keeps the proof
        // independent of the code that signed.
        QVERIFY(opensslVerifies(m_scratch.path(), keyFile(), stamp.toUtf8(),
                                QByteArray::fromBase64(headers.value(signatureHeader).toLatin1())));

        // A new box id drops the signature headers until the next update, so the map goes from
        // three entries to one and back to three.
        provider.setBoxId(QStringLiteral("BOX-2"));
        QCOMPARE(provider.apiConfig().apiKeyHeaders,
                 (QMap<QString, QString>{{boxIdHeader, QStringLiteral("BOX-2")}}));
        provider.updateSignature();
        headers = provider.apiConfig().apiKeyHeaders;
        QCOMPARE(headers.size(), 3);

        // The configuration is handed over when the API object is made, so this has to follow the
        // last updateSignature().
        Swagger::SWGBoxApi api(provider.apiConfig(), nullptr);
        QSignalSpy done(&api, &Swagger::SWGBoxApi::boxGetNumberOfScreensSignal);
        api.boxGetNumberOfScreens();
        QVERIFY(done.wait(10000));
        QCOMPARE(done.at(0).at(0).toInt(), 3);
        const QJsonObject request = peer.last();
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/kw5/WebServices/HE/api/box/numberofscreens"));
        const QJsonObject sent = request.value(QStringLiteral("headers")).toObject();
        QStringList signing;
        // The peer also records the ordinary HTTP headers; only the names that begin with X- are
        // compared, so a missing or an extra one of ours shows up.
        for (const QString &name : sent.keys()) {
            if (name.startsWith(QLatin1String("X-"), Qt::CaseInsensitive))
                signing << name;
        }
        signing.sort(Qt::CaseInsensitive);
        QCOMPARE(signing, (QStringList{boxIdHeader, signatureHeader, timestampHeader}));
        // The values have to reach the peer unchanged, since the signature covers the exact
        // timestamp text.
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            QCOMPARE(sent.value(it.key()).toString(), it.value());
    }

    // The stand-in keeps the registered key and checks each request's signature with node's crypto.
    void theServerAcceptsTheSignature()
    {
        ov::test::ContentServer server;
        QVERIFY(server.start());
        ClientVerificationProvider::instance()->setVerified();
        SWGClientConfigProvider provider;
        provider.setServer(server.hostAndPort());
        provider.setBoxId(QStringLiteral("BOX-1"));

        // This configuration is taken before updateSignature(), so the registration itself goes
        // out with the box id alone.
        Swagger::SWGBoxApi registration(provider.apiConfig(), nullptr);
        const Swagger::SWGSendPublicKeyRequest key = registrationRequest();
        QSignalSpy registered(&registration, &Swagger::SWGBoxApi::boxSendPublicKeySignal);
        registration.boxSendPublicKey(key);
        QVERIFY(registered.wait(10000));
        QCOMPARE(server.restRecords().last().value(QStringLiteral("keyRegistered")).toBool(), true);

        server.setRestAnswers(QJsonObject{{QStringLiteral("GET /box/numberofscreens"),
                                           QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("2")}}}});
        // Sends one request with the given configuration and returns what the server noted about
        // its signature. A timeout gives a null value, which equals neither true nor false, so it
        // fails both comparisons below.
        const auto ask = [&](const Swagger::SWGApiConfig &config) {
            Swagger::SWGBoxApi api(config, nullptr);
            QSignalSpy done(&api, &Swagger::SWGBoxApi::boxGetNumberOfScreensSignal);
            api.boxGetNumberOfScreens();
            return done.wait(10000) ? server.restRecords().last().value(QStringLiteral("signatureValid")) : QJsonValue();
        };
        provider.updateSignature();
        QCOMPARE(ask(provider.apiConfig()), QJsonValue(true));

        // A signature of another moment does not pass for this one.
        Swagger::SWGApiConfig forged = provider.apiConfig();
        // The copy keeps its signature while the timestamp moves back by 60 seconds, so the two no
        // longer belong together. The request is still answered; only the recorded verdict
        // changes.
        forged.apiKeyHeaders.insert(timestampHeader,
                                    ClientVerificationProvider::formatTimestamp(QDateTime::currentDateTime().addSecs(-60)));
        QCOMPARE(ask(forged), QJsonValue(false));
    }

    // With Prism behind the stand-in, the registration is checked against the REST description too.
    void registrationPassesTheDescription()
    {
        PrismPeer prism;
        QVERIFY2(prism.start(), prism.output().constData());
        ov::test::ContentServer server;
        QVERIFY(server.start());
        server.setRestAnswers(QJsonObject{{QStringLiteral("upstream"), prism.basePath()}});
        SWGClientConfigProvider provider;
        provider.setServer(server.hostAndPort());
        provider.setBoxId(QStringLiteral("BOX-1"));
        ClientVerificationProvider::instance()->setVerified();
        // The key is marked as registered first, so the request below carries the signature
        // headers as well.
        provider.updateSignature();

        Swagger::SWGBoxApi api(provider.apiConfig(), nullptr);
        const Swagger::SWGSendPublicKeyRequest key = registrationRequest();
        QSignalSpy done(&api, &Swagger::SWGBoxApi::boxSendPublicKeySignal);
        QSignalSpy failed(&api, &Swagger::SWGBoxApi::boxError);
        auto reply = api.boxSendPublicKey(key);
        // An error does not end the wait for the success signal, so a failed request is noticed
        // only after the 20 seconds. The second condition then lets the test go on to the next
        // check, which prints the server's reply.
        QVERIFY(done.wait(20000) || !failed.isEmpty());
        QVERIFY2(failed.isEmpty(), qPrintable(reply->message + QLatin1Char(' ') + QString::fromUtf8(reply->response)));
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("Created"));
        QCOMPARE(server.restRecords().last().value(QStringLiteral("keyRegistered")).toBool(), true);
    }

    void unregisteredKeyDropsTheSignature()
    {
        SWGClientConfigProvider provider;
        provider.setServer(QStringLiteral("cms.example"));
        ClientVerificationProvider::instance()->setVerified();
        provider.updateSignature();
        // No box id was set here, yet its header is present and counts as one of the three.
        QCOMPARE(provider.apiConfig().apiKeyHeaders.size(), 3);
        // Has to stand before the discard: it takes the expected warning out of the log, and the
        // test fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Discarding current key!");
        QVERIFY(ClientVerificationProvider::instance()->discardKey());
        provider.updateSignature();
        QCOMPARE(provider.apiConfig().apiKeyHeaders.keys(), QStringList{boxIdHeader});
    }

    // The key is registered and discarded again and again beside the header building: the
    // signature headers are there with values, or not there, never empty.
    void discardBesideTheHeadersLeavesNoEmptySignature()
    {
        // Every round of the thread discards the key, and the warning for each would flood the
        // log.
        QLoggingCategory::setFilterRules(QStringLiteral("crypto.clientVerification.warning=false"));
        SWGClientConfigProvider provider;
        provider.setServer(QStringLiteral("cms.example"));
        std::atomic<bool> stop{false};
        std::unique_ptr<QThread> toggler(QThread::create([&stop] {
            ClientVerificationProvider *verification = ClientVerificationProvider::instance();
            // Pauses of random length let the header building see both states and land between them.
            QRandomGenerator random(78);
            while (!stop.load()) {
                verification->setVerified();
                QThread::usleep(random.bounded(400));
                verification->discardKey();
                QThread::usleep(random.bounded(100));
            }
        }));
        toggler->start();
        int signedRounds = 0;
        int emptyHeaders = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            provider.updateSignature();
            const QMap<QString, QString> headers = provider.apiConfig().apiKeyHeaders;
            if (headers.contains(signatureHeader))
                ++signedRounds;
            // A missing header reads as "-" and so does not count as empty. A round is bad when
            // either header is there without a value, or when one is there without the other.
            if (headers.value(signatureHeader, QStringLiteral("-")).isEmpty()
                || headers.value(timestampHeader, QStringLiteral("-")).isEmpty()
                || headers.contains(signatureHeader) != headers.contains(timestampHeader))
                ++emptyHeaders;
        }
        // The thread reads stop through a reference to this function's local variable, so it has
        // to end before the function returns, which a failing check below would do at once.
        stop = true;
        QVERIFY(toggler->wait(10000));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(emptyHeaders, 0);
        // Without a single signed round the zero above would prove nothing.
        QVERIFY(signedRounds > 0);
    }
};

OV_TEST_MAIN(TestSwgClientConfigProvider)
#include "tst_swgclientconfigprovider.moc"

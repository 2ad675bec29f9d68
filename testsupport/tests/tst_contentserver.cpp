// The content-server stand-in itself: it ends with the test that started it, however that test
// ends; one operation can be scripted apart from the others; its file service (over TLS here) answers
// as the downloads' server does.
#include "testsupport/testmain.h"

#include "headendsoap12.h"

#include "netclient/catrust.h"
#include "testsupport/contentserver.h"
#include "testsupport/subprocess.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <csignal>
#include <sys/types.h>

namespace {

// The process and all its descendants, from /proc.
QList<qint64> family(qint64 pid)
{
    QList<qint64> out{pid};
    for (int i = 0; i < out.size(); ++i) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(out[i]);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().simplified().split(' ')) {
                if (!child.isEmpty() && !out.contains(child.toLongLong()))
                    out << child.toLongLong();
            }
        }
    }
    return out;
}

// Gone, or only a zombie waiting for a parent that does not reap it.
bool gone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) == "Z";
}

bool allGone(const QList<qint64> &pids)
{
    for (qint64 pid : pids) {
        if (!gone(pid))
            return false;
    }
    return true;
}

} // namespace

class TestContentServer : public QObject
{
    Q_OBJECT
    ov::test::ContentServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(CaTrust::addCaFileForTesting(m_server.caFile()));
        QFile f(m_server.filesDir() + QStringLiteral("/clip.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }

    void killedTestLeavesNoProcess()
    {
        QProcess test;
        test.start(ov::test::helperPath(QStringLiteral("contentserver_child")), QStringList());
        QVERIFY(test.waitForReadyRead(30000));
        const qint64 front = test.readLine().trimmed().toLongLong();
        QVERIFY(front > 0);
        QList<qint64> started;
        QTRY_VERIFY_WITH_TIMEOUT((started = family(front)).size() >= 3, 10000);  // front, PHP and its workers
        test.kill();
        QVERIFY(test.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(allGone(started), 10000);
    }

    void stopEndsFrontAndPhp()
    {
        ov::test::ContentServer server;
        QVERIFY(server.start());
        QList<qint64> started;
        QTRY_VERIFY_WITH_TIMEOUT((started = family(server.pid())).size() >= 3, 10000);
        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(allGone(started), 10000);
    }

    // CheckStatus gets its own answer; GetServerVersion, asked next, the shared one.
    void oneOperationAnswersApart_data()
    {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<bool>("status");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("fault") << QByteArray(R"({"fault":["Receiver","boom"]})") << false << 0;
        QTest::newRow("http status") << QByteArray(R"({"mode":"raw","status":500,"body":""})") << false << 0;
        QTest::newRow("empty body") << QByteArray(R"({"mode":"raw","status":200,"body":""})") << false << 0;
        QTest::newRow("delay") << QByteArray(R"({"delayMs":400})") << true << 400;
        QTest::newRow("hang") << QByteArray(R"({"mode":"hang"})") << false << 900;  // the time-out, less coarse-timer slack
    }
    void oneOperationAnswersApart()
    {
        QFETCH(QByteArray, own);
        QFETCH(bool, status);
        QFETCH(int, atLeastMs);
        m_server.setScenario(R"({"mode":"soap","results":{"CheckStatus":{"CheckStatusResult":true},)"
                            R"("GetServerVersion":{"GetServerVersionResult":"11.3.2.0"}},"operations":{"CheckStatus":)"
                            + own + "}}");
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_server.endpoint());
        proxy.setTimeout(1000);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), status);
        QVERIFY(clock.elapsed() >= atLeastMs);
        QCOMPARE(proxy.lastError().isEmpty(), status);
        clock.restart();
        QCOMPARE(proxy.getServerVersion(TNS__GetServerVersion()).getServerVersionResult(), QStringLiteral("11.3.2.0"));
        QVERIFY(clock.elapsed() < 1000);  // a hanging answer holds up no other
    }

    // More requests at once than PHP has workers, each stalling its worker: the ones taken up late
    // are answered by the scenario they came in under, not by the one a later case has set since.
    void lateRequestKeepsItsScenario()
    {
        m_server.setScenario(R"({"mode":"stall"})");
        const int decodedBefore = m_server.decodedCalls(QStringLiteral("CheckStatus")).size();
        const int recordsBefore = m_server.requestRecords().size();
        const int arrivalsBefore = m_server.arrivalRecords().size();
        // Two proxies: Qt sends at most six requests at once to one server per manager.
        Headend::HeadendSoap12 first;
        Headend::HeadendSoap12 second;
        int answered = 0;
        int faults = 0;
        for (Headend::HeadendSoap12 *proxy : {&first, &second}) {
            proxy->setEndPoint(m_server.endpoint());
            connect(proxy, &Headend::HeadendSoap12::checkStatusDone, this, [&answered] { ++answered; });
            connect(proxy, &Headend::HeadendSoap12::soapError, this, [&faults] { ++faults; });
            for (int i = 0; i < 4; ++i)
                proxy->asyncCheckStatus(TNS__CheckStatus());
        }
        // Once all eight are in and PHP has taken up the first, the next case's scenario. A request
        // still on its way in when the scenario changes came in under the new one.
        QVERIFY(QTest::qWaitFor([&] { return m_server.arrivalRecords().size() == arrivalsBefore + 8; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return m_server.requestRecords().size() > recordsBefore; }, 10000));
        m_server.setScenario(R"({"mode":"soap","results":{"CheckStatus":{"CheckStatusResult":true}}})");
        QVERIFY(QTest::qWaitFor([&] { return answered + faults == 8; }, 30000));
        QCOMPARE(m_server.requestRecords().size(), recordsBefore + 8);
        QCOMPARE(answered, 0);
        QCOMPARE(m_server.decodedCalls(QStringLiteral("CheckStatus")).size(), decodedBefore);
    }

    void filesAnswerRanges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("whole") << QStringLiteral("clip.bin") << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
        QTest::newRow("from offset") << QStringLiteral("clip.bin") << QByteArray("bytes=4-") << 206 << QByteArray("456789")
                                     << QByteArray("bytes 4-9/10");
        QTest::newRow("past the end") << QStringLiteral("clip.bin") << QByteArray("bytes=10-") << 416 << QByteArray()
                                      << QByteArray("bytes */10");
        QTest::newRow("missing") << QStringLiteral("other.bin") << QByteArray() << 404 << QByteArray() << QByteArray();
        QTest::newRow("range ignored") << QStringLiteral("norange/clip.bin") << QByteArray("bytes=4-") << 200
                                       << QByteArray("0123456789") << QByteArray();
        QTest::newRow("server error") << QStringLiteral("error/clip.bin") << QByteArray() << 500 << QByteArray() << QByteArray();
    }
    void filesAnswerRanges()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        QNetworkAccessManager manager;
        const QString path = name.contains(QLatin1Char('/')) ? name : QStringLiteral("files/") + name;
        QNetworkRequest request(QUrl(m_server.tlsUrl() + QLatin1Char('/') + path));
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->readAll(), body);
        QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
        delete reply;
    }
};

OV_TEST_MAIN(TestContentServer)
#include "tst_contentserver.moc"

// The request worker against a scripted HTTP peer on loopback: bodies and content types, queries,
// multipart checked by Python's MIME parser, errors and their signal order, headers, the time-out.
#include "testsupport/testmain.h"

#include "rest/swghttprequestworker.h"
#include "rest/tests/restpeers.h"

using namespace Swagger;

namespace {
// Sends the input, waits up to 10 seconds for the end and returns what the peer logged, or an
// empty object if nothing finished in time. Pass a worker to examine its state afterwards;
// otherwise a local one is used, which is destroyed with its reply on return.
QJsonObject send(ScriptedPeer &peer, SWGHttpRequestInput &input, SWGHttpRequestWorker *worker = nullptr)
{
    SWGHttpRequestWorker own;
    SWGHttpRequestWorker *w = worker ? worker : &own;
    // The spy is connected before the request starts. Since finished also follows an error, failed
    // requests return from here too.
    QSignalSpy finished(w, &SWGHttpRequestWorker::finished);
    w->sendRequest(input);
    if (!finished.wait(10000))
        return QJsonObject();
    return peer.last();
}
// The peer logs the body in Base64 so that binary content survives JSON; this restores the bytes.
QByteArray body(const QJsonObject &request)
{
    return QByteArray::fromBase64(request.value(QStringLiteral("body")).toString().toLatin1());
}
// HTTP header names ignore letter case, so an exact key lookup could miss one. An absent header
// gives an empty string, which the tests use to check that it was not sent.
QString header(const QJsonObject &request, const QString &name)
{
    const QJsonObject h = request.value(QStringLiteral("headers")).toObject();
    for (auto it = h.begin(); it != h.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}
}

// The scripted peer is shared, and a scenario outlasts the test that set it, so the tests that
// change it put a plain 200 back at their end.
class TestSwgHttpRequestWorker : public QObject
{
    Q_OBJECT
    ScriptedPeer m_peer;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_peer.start()); }

    void bodies()
    {
        SWGHttpRequestInput empty(m_peer.url(QStringLiteral("/a")), QStringLiteral("POST"));
        QJsonObject r = send(m_peer, empty);
        QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(body(r), QByteArray());
        // Without a body or fields a POST still carries the form type; a raw body, as in the next
        // case, switches it to JSON.
        QCOMPARE(header(r, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(header(r, QStringLiteral("User-Agent")), QStringLiteral("Swagger-Client"));

        SWGHttpRequestInput json(m_peer.url(QStringLiteral("/a")), QStringLiteral("POST"));
        json.body = "{\"x\":1}";
        r = send(m_peer, json);
        QCOMPARE(body(r), QByteArray("{\"x\":1}"));
        QCOMPARE(header(r, QStringLiteral("Content-Type")), QStringLiteral("application/json"));

        SWGHttpRequestInput form(m_peer.url(QStringLiteral("/a")), QStringLiteral("POST"));
        form.addFormField(QStringLiteral("b"), QStringLiteral("x y&z"));
        form.addFormField(QStringLiteral("a"), QStringLiteral("\u00fc"));
        r = send(m_peer, form);
        QCOMPARE(body(r), QByteArray("a=%C3%BC&b=x%20y%26z"));

        SWGHttpRequestInput get(m_peer.url(QStringLiteral("/q?x=1")), QStringLiteral("GET"));
        get.addFormField(QStringLiteral("days"), QStringLiteral("7"));
        r = send(m_peer, get);
        QCOMPARE(r.value(QStringLiteral("path")).toString(), QStringLiteral("/q?x=1?days=7"));
        // The test sets no layout; sendRequest decided on Query for the GET and wrote it back into
        // the input.
        QCOMPARE(get.layout, Query);
        // The fields went into the url, so there is no body and no type to declare.
        QCOMPARE(header(r, QStringLiteral("Content-Type")), QString());

        // A method name in lower case is sent as it stands, not turned into GET.
        SWGHttpRequestInput custom(m_peer.url(QStringLiteral("/c")), QStringLiteral("get"));
        r = send(m_peer, custom);
        QCOMPARE(r.value(QStringLiteral("method")).toString(), QStringLiteral("get"));
    }

    void multipartWithAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the data starts with a NUL, where a plain C string would
        // end. The line break followed by two hyphens resembles the start of a boundary, which
        // must not split the part.
        const QByteArray bytes("\x00\x01\r\n--x\xff", 8);
        f.write(bytes);
        // Closing writes the buffered bytes to disk before the worker reads the file.
        f.close();

        SWGHttpRequestInput input(m_peer.url(QStringLiteral("/upload")), QStringLiteral("POST"));
        // A wrong choice on purpose: files cannot travel url-encoded, so sendRequest must change
        // the layout to Multipart, as checked below.
        input.layout = UrlEncoded;
        input.addFormField(QStringLiteral("note"), QStringLiteral("caf\u00e9"));
        input.addFile(QStringLiteral("file"), path, QString(), QStringLiteral("application/octet-stream"));
        input.addFile(QStringLiteral("missing"), dir.filePath(QStringLiteral("nothing")), QString(), QString());
        const QJsonObject r = send(m_peer, input);
        QCOMPARE(input.layout, Multipart);
        // The file was added without a name, so sendRequest took the last part of its path.
        QCOMPARE(input.files.at(0).fileName, QStringLiteral("report.bin"));
        const QString type = header(r, QStringLiteral("Content-Type"));
        QVERIFY2(type.startsWith(QLatin1String("multipart/form-data; boundary=__-----------------------")), qPrintable(type));
        const QByteArray boundary = type.mid(type.indexOf(QLatin1Char('=')) + 1).toLatin1();
        // The boundary from the header must close the body, with two more hyphens and nothing
        // after them.
        QVERIFY(body(r).endsWith("--" + boundary + "--"));

        QCOMPARE(r.value(QStringLiteral("multipartDefects")).toInt(), 0);
        const QJsonArray parts = r.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 2);  // the missing file is left out
        QCOMPARE(parts.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("note"));
        QCOMPARE(QByteArray::fromBase64(parts.at(0).toObject().value(QStringLiteral("data")).toString().toLatin1()),
                 QStringLiteral("caf\u00e9").toUtf8());
        const QJsonObject file = parts.at(1).toObject();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("file"));
        QCOMPARE(file.value(QStringLiteral("filename")).toString(), QStringLiteral("report.bin"));
        QCOMPARE(file.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(QByteArray::fromBase64(file.value(QStringLiteral("data")).toString().toLatin1()), bytes);
    }

    void dispositionParameters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // A value of plain characters needs only the quoted form.
        QTest::newRow("plain") << "report.txt" << "name=\"report.txt\"";
        // The slash is dropped from the quoted form, leaving xy, and the second form carries the
        // full value in percent-encoded UTF-8, where the slash is %2F.
        QTest::newRow("slash") << "x/y" << "name=\"xy\"; name*=utf-8''x%2Fy";
        QTest::newRow("umlaut") << "M\u00fc" << "name=\"M\"; name*=utf-8''M%C3%BC";
        // An empty value gets the second form too, with nothing after the two apostrophes.
        QTest::newRow("empty") << "" << "name=\"\"; name*=utf-8''";
        // Carriage return and line feed vanish from the quoted form and are escaped in the other,
        // so a value cannot begin a new header line.
        QTest::newRow("line-break") << "a\r\nb" << "name=\"ab\"; name*=utf-8''a%0D%0Ab";
    }

    void dispositionParameters()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(SWGHttpRequestWorker::formDispositionParameter(QStringLiteral("name"), value), expected);
    }

    void errorsKeepTheBodyAndSignalInOrder()
    {
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 404}, {QStringLiteral("body"), QStringLiteral("{\"Message\":\"no\"}")}});
        SWGHttpRequestWorker worker;
        QStringList order;
        // Both handlers are connected before send() starts the request, so the list has every
        // emission in order.
        connect(&worker, &SWGHttpRequestWorker::error, this, [&] { order << QStringLiteral("error"); });
        connect(&worker, &SWGHttpRequestWorker::finished, this, [&] { order << QStringLiteral("finished"); });
        SWGHttpRequestInput input(m_peer.url(QStringLiteral("/missing")), QStringLiteral("GET"));
        send(m_peer, input, &worker);
        QCOMPARE(order, QStringList({QStringLiteral("error"), QStringLiteral("finished")}));
        QCOMPARE(worker.error_type, QNetworkReply::ContentNotFoundError);
        // The body of an error reply is kept, so a caller can read the server's own explanation
        // next to error_type.
        QCOMPARE(worker.response, QByteArray("{\"Message\":\"no\"}"));
        // The network reply outlives finished, which lets callers still ask it for the status.
        QVERIFY(worker.reply);
        QCOMPARE(worker.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}});
    }

    void headersWithLineBreaksAreRefused()
    {
        SWGHttpRequestInput input(m_peer.url(QStringLiteral("/h")), QStringLiteral("GET"));
        // If the value were passed on as it is, the text after the line break would become a
        // header of its own.
        input.headers.insert(QStringLiteral("X-Box-Id"), QStringLiteral("box\r\nX-Injected: 1"));
        input.headers.insert(QStringLiteral("X-Fine"), QStringLiteral("ok"));
        // Besides silencing the expected warning, this makes the test fail if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("left out: it holds a line break")));
        const QJsonObject r = send(m_peer, input);
        QCOMPARE(header(r, QStringLiteral("X-Fine")), QStringLiteral("ok"));
        // The whole header is left out, not cut at the line break, while X-Fine beside it still
        // goes out.
        QCOMPARE(header(r, QStringLiteral("X-Box-Id")), QString());
        QCOMPARE(header(r, QStringLiteral("X-Injected")), QString());
    }

    void stalledRequestEndsByTheTransferTimeout()
    {
        m_peer.setScenario(QJsonObject{{QStringLiteral("stall"), true}});
        SWGHttpRequestWorker worker;
        // 300 milliseconds are far below the 10 seconds that send() waits, so the worker's own
        // limit ends the request. Without it send() would give up first and no error would be
        // counted.
        worker.setTransferTimeout(300);
        QSignalSpy error(&worker, &SWGHttpRequestWorker::error);
        SWGHttpRequestInput input(m_peer.url(QStringLiteral("/stall")), QStringLiteral("GET"));
        send(m_peer, input, &worker);
        QCOMPARE(error.size(), 1);
        QCOMPARE(worker.error_type, QNetworkReply::OperationCanceledError);
        m_peer.setScenario(QJsonObject{{QStringLiteral("status"), 200}});
    }
};

OV_TEST_MAIN(TestSwgHttpRequestWorker)
#include "tst_swghttprequestworker.moc"

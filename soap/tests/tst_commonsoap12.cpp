// The mail service's proxy against the content-server stand-in (PHP's ext/soap serving
// soap/mailservice.wsdl): what a sent mail puts on the wire, what a prepared mail item decodes to,
// and faults.
#include "testsupport/testmain.h"

#include "commonsoap12.h"

#include "soap/tests/soapxml.h"
#include "testsupport/contentserver.h"

#include <QSignalSpy>
#include <QXmlStreamReader>

namespace {

const QString sessionId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

QByteArray fileText(const QString &path)
{
    // A request file that cannot be opened reads as an empty text, so the caller's comparison of
    // names fails instead of the test stopping here.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The local names of the children of the first element called `parent`; "unqualified" when that
// element is not in the service's namespace.
QStringList childrenOf(const QByteArray &xml, const QString &parent)
{
    // Depth counts the open elements. In <a><p><x><y/></x></p></a> with parent "p", parentDepth
    // becomes 2, x at depth 3 is listed and y at depth 4 is not.
    QXmlStreamReader reader(xml);
    QStringList out;
    int depth = 0;
    int parentDepth = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            // Only the first match sets parentDepth. An element of the same name further inside is
            // treated like any other element.
            if (parentDepth < 0 && reader.name() == parent) {
                parentDepth = depth;
                if (reader.namespaceUri() != Common::serviceNamespace())
                    return {QStringLiteral("unqualified")};
            } else if (parentDepth > 0 && depth == parentDepth + 1) {
                out << reader.name().toString();
            }
        } else if (reader.isEndElement()) {
            // Compared before depth is lowered, while depth is still the level of the element
            // being closed. Until the parent is found parentDepth is -1, which no depth equals.
            if (depth == parentDepth)
                return out;
            --depth;
        }
    }
    // Reached when the parent is never found or the text breaks off, since the reader is also at
    // its end after an error. The list then holds what was read so far.
    return out;
}

// The texts of every element of the service called `name`, in document order.
QStringList textsOf(const QByteArray &xml, const QString &name)
{
    QXmlStreamReader reader(xml);
    QStringList out;
    while (!reader.atEnd()) {
        // The namespace matters for "Body": the SOAP envelope has an element of that name too, and
        // only the mail's own may be returned.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name
            && reader.namespaceUri() == Common::serviceNamespace())
            out << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return out;
}

TNS__MailAttachment attachment(const QString &name, const QString &data)
{
    TNS__MailAttachment a;
    a.setFileName(name);
    a.setBase64Data(data);
    a.setMimeType(QStringLiteral("text/plain"));
    return a;
}

} // namespace

// One server is started for all cases, and a scenario stays in force until the next one replaces
// it. A case that depends on the answer therefore sets its scenario before it calls, and one that
// looks at the server's records takes the last.
class TestCommonSoap12 : public QObject
{
    Q_OBJECT
    ov::test::ContentServer m_peer;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_peer.start()); }

    void sentMailCarriesOnlyWhatWasSet_data()
    {
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QStringList>("mailChildren");
        // The expected names are in the order they have on the wire, so CC comes after Body. From
        // and BCC are set in neither row and must be absent from both.
        QTest::newRow("no copies") << QString()
                                   << QStringList{QStringLiteral("Attachments"), QStringLiteral("To"),
                                                  QStringLiteral("Subject"), QStringLiteral("Body")};
        QTest::newRow("copy") << QStringLiteral("ops@example.org")
                              << QStringList{QStringLiteral("Attachments"), QStringLiteral("To"),
                                             QStringLiteral("Subject"), QStringLiteral("Body"), QStringLiteral("CC")};
    }
    void sentMailCarriesOnlyWhatWasSet()
    {
        QFETCH(QString, cc);
        QFETCH(QStringList, mailChildren);
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{}}");
        TNS__ArrayOfMailAttachment attachments;
        attachments.setMailAttachment({attachment(QStringLiteral("first.txt"), QStringLiteral("MQ==")),
                                       attachment(QStringLiteral("second.txt"), QStringLiteral("Mg=="))});
        TNS__Mail mail;
        mail.setAttachments(attachments);
        mail.setTo(QStringLiteral("admin@example.org"));
        mail.setSubject(QStringLiteral("Box report"));
        mail.setBody(QStringLiteral("Screen 1 & 2 <ok>"));
        // The row without a copy leaves the setter uncalled, so it checks a member that was never
        // set, not one set to an empty text.
        if (!cc.isEmpty())
            mail.setCC(cc);
        TNS__SendMail request;
        request.setASessionID(sessionId);
        request.setAMail(mail);

        Common::CommonSoap12 proxy;
        proxy.setEndPoint(m_peer.mailEndpoint());
        proxy.sendMail(request);
        // The operation returns nothing, so lastError is the only sign of success. Checking it
        // first shows the call's own reason before the request file is looked at.
        QCOMPARE(proxy.lastError(), QString());
        QCOMPARE(proxy.lastErrorCode(), 0);

        const QByteArray sent = fileText(m_peer.requestPath(QStringLiteral("SendMail")));
        QCOMPARE(childrenOf(sent, QStringLiteral("SendMail")), (QStringList{QStringLiteral("aSessionID"), QStringLiteral("aMail")}));
        QCOMPARE(childrenOf(sent, QStringLiteral("aMail")), mailChildren);
        QCOMPARE(childrenOf(sent, QStringLiteral("Attachments")),
                 (QStringList{QStringLiteral("MailAttachment"), QStringLiteral("MailAttachment")}));
        QCOMPARE(textsOf(sent, QStringLiteral("FileName")), (QStringList{QStringLiteral("first.txt"), QStringLiteral("second.txt")}));
        QCOMPARE(textsOf(sent, QStringLiteral("aSessionID")), QStringList{sessionId});
        // The text holds & and <, which must be escaped in the request. The XML reader undoes the
        // escaping, so an equal text here shows that it was done properly.
        QCOMPARE(textsOf(sent, QStringLiteral("Body")), QStringList{QStringLiteral("Screen 1 & 2 <ok>")});

        // PHP took it for the operation and read the same mail.
        const QJsonObject record = m_peer.requestRecords().last();
        QVERIFY(record.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/MailServices/Common.asmx")));
        // SOAP 1.2 names the action in a parameter of the content type, where SOAP 1.1 has a
        // header of its own for it.
        QVERIFY2(record.value(QStringLiteral("contentType")).toString().contains(
                     QLatin1String("action=http://www.orvanta.com/kw5/MailServices/SendMail")),
                 qPrintable(record.value(QStringLiteral("contentType")).toString()));
        // Trimming drops the line feed at the end of the log. Without it the last piece of the
        // split would be empty.
        const QByteArray decoded = m_peer.decoded().trimmed().split('\n').last();
        QVERIFY2(decoded.startsWith("SendMail ") && decoded.contains("second.txt"), decoded.constData());
    }

    void preparedMailItemIsDecoded()
    {
        // Subject, Body and CC are left out on purpose, as is the second attachment's MimeType:
        // the check of the written children below relies on the missing mail members.
        m_peer.setScenario(R"({"mode":"soap","results":{"GetNewMailItem":{"GetNewMailItemResult":{
            "From":"box@example.org","To":"support@example.org","BCC":"audit@example.org",
            "Attachments":{"MailAttachment":[{"FileName":"a.log","MimeType":"text/plain"},{"FileName":"b.log"}]}}}}})");
        Common::CommonSoap12 proxy;
        proxy.setEndPoint(m_peer.mailEndpoint());
        TNS__GetNewMailItem request;
        request.setASessionID(sessionId);
        const TNS__Mail mail = proxy.getNewMailItem(request).getNewMailItemResult();
        QCOMPARE(proxy.lastError(), QString());
        QCOMPARE(mail.from(), QStringLiteral("box@example.org"));
        QCOMPARE(mail.to(), QStringLiteral("support@example.org"));
        QCOMPARE(mail.bCC(), QStringLiteral("audit@example.org"));
        const QList<TNS__MailAttachment> attachments = mail.attachments().mailAttachment();
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments.at(0).fileName(), QStringLiteral("a.log"));
        QCOMPARE(attachments.at(0).mimeType(), QStringLiteral("text/plain"));
        QCOMPARE(attachments.at(1).fileName(), QStringLiteral("b.log"));
        // Nothing the service left out is written back when the mail is sent on.
        QCOMPARE(childNames(mail.serialize(QStringLiteral("aMail"))),
                 (QStringList{QStringLiteral("Attachments"), QStringLiteral("To"), QStringLiteral("From"), QStringLiteral("BCC")}));
        QCOMPARE(textsOf(fileText(m_peer.requestPath(QStringLiteral("GetNewMailItem"))), QStringLiteral("aSessionID")),
                 QStringList{sessionId});
    }

    void faultGivesAnEmptyMailAndTheError()
    {
        m_peer.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        Common::CommonSoap12 proxy;
        proxy.setEndPoint(m_peer.mailEndpoint());
        const TNS__Mail mail = proxy.getNewMailItem(TNS__GetNewMailItem()).getNewMailItemResult();
        QVERIFY2(proxy.lastError().contains(QLatin1String("boom")), qPrintable(proxy.lastError()));
        // The code is zero although the call failed, so it cannot tell a fault from a success. The
        // text of lastError does.
        QCOMPARE(proxy.lastErrorCode(), 0);
        // The mail of a failed call has no member set, so writing it gives no children at all.
        QCOMPARE(childNames(mail.serialize(QStringLiteral("aMail"))), QStringList());

        proxy.sendMail(TNS__SendMail());
        QVERIFY(proxy.lastError().contains(QLatin1String("boom")));

        // The same proxy is used again after two faults: a successful call has to clear the error
        // that the earlier one left.
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{}}");
        proxy.sendMail(TNS__SendMail());
        QCOMPARE(proxy.lastError(), QString());
    }

    void asynchronousCallsSignal()
    {
        Common::CommonSoap12 proxy;
        proxy.setEndPoint(m_peer.mailEndpoint());
        QSignalSpy done(&proxy, &Common::CommonSoap12::sendMailDone);
        QSignalSpy failed(&proxy, &Common::CommonSoap12::sendMailError);
        QSignalSpy soapError(&proxy, &Common::CommonSoap12::soapError);

        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{}}");
        proxy.asyncSendMail(TNS__SendMail());
        // The first reply must have arrived before the scenario is replaced, or the first call
        // could be answered with the fault meant for the second.
        QVERIFY(done.wait(10000));
        QCOMPARE(failed.size(), 0);

        m_peer.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        proxy.asyncSendMail(TNS__SendMail());
        QVERIFY(failed.wait(10000));
        // A failed call raises its own error signal and the general soapError, whose first
        // argument is the operation's name as the proxy's method spells it.
        QCOMPARE(soapError.size(), 1);
        QCOMPARE(soapError.at(0).at(0).toString(), QStringLiteral("sendMail"));
        QCOMPARE(done.size(), 1);
        // The watchers are children of the proxy and may be deleted only when the event loop runs
        // again, so this polls instead of checking once. A watcher left behind would pile up with
        // each call.
        QTRY_VERIFY(proxy.findChildren<KDSoapPendingCallWatcher *>().isEmpty());
    }

    void unsetEndpointStaysOnThisMachine()
    {
        Common::CommonSoap12 proxy;
        // The interface is asked for before an address is set, so it must start at the built-in
        // one and still follow the later setEndPoint.
        QCOMPARE(proxy.clientInterface()->endPoint(), Common::builtInEndpoint());
        QCOMPARE(QUrl(Common::builtInEndpoint()).host(), QStringLiteral("127.0.0.1"));
        proxy.setEndPoint(m_peer.mailEndpoint());
        QCOMPARE(proxy.clientInterface()->endPoint(), m_peer.mailEndpoint());
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in a source file,
// not in a header.
OV_TEST_MAIN(TestCommonSoap12)
#include "tst_commonsoap12.moc"

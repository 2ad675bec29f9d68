// The generated writers: element order and presence, member kinds on the wire, derived types,
// every request against the schema, and a request as a SOAP 1.2 client posts it.
#include "testsupport/testmain.h"

#include "headendfill.h"
#include "headendsoap12.h"
#include "soap/tests/soapxml.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

// The checks work on two levels: the KDSoapValue tree that serialize() returns, and the XML text
// that soapXml() makes of it. The last two slots bring in xmllint and a local TCP peer.
class TestSoapSerialize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshSettingWritesItsRequiredElements()
    {
        const KDSoapValue v = TNS__Setting().serialize(QStringLiteral("Setting"));
        QCOMPARE(v.type(), QStringLiteral("Setting"));
        // The lists are compared in order, so this fixes the sequence of the elements as well as
        // their presence.
        QCOMPARE(childNames(v), QStringList({QStringLiteral("Id"), QStringLiteral("Type"), QStringLiteral("EditMode"),
                                            QStringLiteral("Source"), QStringLiteral("AccessMode"),
                                            QStringLiteral("LastModifiedDate")}));
        const KDSoapValueList c = v.childValues();
        QCOMPARE(c.child(QStringLiteral("Type")).value().toString(), QStringLiteral("String"));
        QCOMPARE(c.child(QStringLiteral("Type")).type(), QStringLiteral("SettingType"));
        QCOMPARE(c.child(QStringLiteral("EditMode")).value().toString(), QStringLiteral("Administrator"));
        QCOMPARE(c.child(QStringLiteral("Source")).value().toString(), QStringLiteral("Default"));
        QCOMPARE(c.child(QStringLiteral("AccessMode")).value().toUInt(), 0u);
        // Nothing set the date, yet its element is among the six above: a required element goes
        // out with empty text.
        QCOMPARE(c.child(QStringLiteral("LastModifiedDate")).value().toString(), QString());
        for (const KDSoapValue &child : c) {
            QCOMPARE(child.namespaceUri(), Headend::serviceNamespace());
            QVERIFY(child.isQualified());
        }

        TNS__Setting unknown;
        // The cast lets through a number without a name; the writer then logs it and yields an
        // invalid variant in place of a text.
        unknown.setEditMode(TNS__EditModeType(TNS__EditModeType::Type(3)));
        // Has to be registered before serialize(): QtTest matches messages as they come, and a
        // registered one that does not arrive fails the test.
        QTest::ignoreMessage(QtDebugMsg, "Unknown enum 3 passed.");
        const KDSoapValue u = unknown.serialize(QStringLiteral("Setting"));
        const KDSoapValue editMode = u.childValues().child(QStringLiteral("EditMode"));
        QCOMPARE(editMode.name(), QStringLiteral("EditMode"));  // still a named child, only empty
        QVERIFY(!editMode.value().isValid());
        QVERIFY(soapXml(u).contains("<n1:EditMode/>") || soapXml(u).contains("EditMode></"));
    }

    void optionalElementsAppearOnceSet()
    {
        TNS__CheckForDeleteOnPlayer request;
        QCOMPARE(childNames(request.serialize(QStringLiteral("CheckForDeleteOnPlayer"))), QStringList());
        // A null text counts as nil to KDSoap and stays out; an empty one is sent.
        request.setABoxId(QString());
        request.setAFilename(QStringLiteral(""));
        QCOMPARE(childNames(request.serialize(QStringLiteral("CheckForDeleteOnPlayer"))),
                 QStringList({QStringLiteral("aFilename")}));

        // An empty list that was set counts as nil too: the rule of the writers holds over the
        // claim that an empty BoxIdList is sent.
        TNS__HeRequestWithBoxIdList boxes;
        boxes.setBoxIdList(TNS__ArrayOfString());
        QCOMPARE(childNames(boxes.serialize(QStringLiteral("request"))), QStringList());
        TNS__ArrayOfString one;
        one.setString({QStringLiteral("a")});
        boxes.setBoxIdList(one);
        QCOMPARE(childNames(boxes.serialize(QStringLiteral("request"))), QStringList({QStringLiteral("BoxIdList")}));
    }

    // serialize() is virtual: called through a base reference it still writes the type name and
    // members of the derived class. The base's members come first, whatever the order of the
    // setter calls: BoxId is set last here and written first.
    void derivedRequestThroughItsBase()
    {
        TNS__SendSpotPlayTimesRequest request;
        TNS__SpotPlayTime time;
        time.setPlayTime(S3__OvSimpleDateTime(QStringLiteral("2024-05-01T10:00:00")));
        TNS__ArrayOfSpotPlayTime times;
        times.setSpotPlayTime({time, time});
        request.setSpotPlayTimes(times);
        request.setBoxId(QStringLiteral("box-1"));

        const TNS__HeRequestWithBoxId &base = request;
        const KDSoapValue v = base.serialize(QStringLiteral("request"));
        QCOMPARE(v.type(), QStringLiteral("SendSpotPlayTimesRequest"));
        QCOMPARE(childNames(v), QStringList({QStringLiteral("BoxId"), QStringLiteral("SpotPlayTimes")}));
        QCOMPARE(v.childValues().child(QStringLiteral("SpotPlayTimes")).childValues().size(), 2);

        // The Response family writes HasError first; the ResponseBaseOf families write Error first.
        TNS__Error error;
        error.setMessage(QStringLiteral("m"));
        TNS__ResponseOfBoolean r;
        r.setError(error);
        const TNS__Response &rb = r;
        QCOMPARE(childNames(rb.serialize(QStringLiteral("x"))),
                 QStringList({QStringLiteral("HasError"), QStringLiteral("Error"), QStringLiteral("Value")}));
        TNS__CommitDataResponse c;
        // A default-constructed error is enough to make the Error element appear; HasError follows
        // it without having been set.
        c.setError(TNS__ErrorOfCommitDataErrorTypes());
        const KDSoapValue cv = c.serialize(QStringLiteral("x"));
        QCOMPARE(cv.type(), QStringLiteral("CommitDataResponse"));
        QCOMPARE(childNames(cv), QStringList({QStringLiteral("Error"), QStringLiteral("HasError")}));
    }

    // Rows pair a whole document with a fragment that must occur in it. The angle brackets in most
    // fragments tie the expected text to the full content of an element.
    void memberKinds_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("expected");

        TNS__CommitScreenshot shot;
        // The three bytes split into the bit groups 000000 010000 001000 000011, that is 0, 16, 8
        // and 3, which base64 spells A, Q, I, D.
        shot.setAScreenshot(QByteArray("\x01\x02\x03", 3));
        QTest::newRow("bytes-base64") << soapXml(shot.serialize(QStringLiteral("CommitScreenshot")))
                                      << QByteArray(">AQID<");

        TNS__DownloadItem item;
        item.setCRC(0xFFFFFFFFu);
        // Above 2^32 = 4294967296, so a writer that cut the size to 32 bits would give 705032704.
        item.setFilesize(Q_INT64_C(5000000000));
        const QByteArray itemXml = soapXml(item.serialize(QStringLiteral("DownloadItem")));
        QTest::newRow("unsigned-crc") << itemXml << QByteArray(">4294967295<");
        QTest::newRow("64-bit-size") << itemXml << QByteArray(">5000000000<");

        TNS__CounterValue counter;
        // A decimal in XML Schema has no exponent form, so small and large values alike have to be
        // written out in plain digits.
        counter.setValue(0.0001f);
        QTest::newRow("decimal-fixed-point") << soapXml(counter.serialize(QStringLiteral("CounterValue")))
                                             << QByteArray(">0.0001<");
        counter.setValue(-3e9f);
        QTest::newRow("decimal-large") << soapXml(counter.serialize(QStringLiteral("CounterValue")))
                                       << QByteArray(">-3000000000<");

        TNS__SendLogs logs;
        // Two characters that XML 1.0 cannot carry: a high surrogate with no low one after it, and
        // U+0001. Both are replaced by U+FFFD, one for one, and the text around them survives.
        logs.setAFilename(QStringLiteral("cut \xd83d here") + QChar(0x01) + QStringLiteral("end"));
        QTest::newRow("lone-surrogate") << soapXml(logs.serialize(QStringLiteral("SendLogs")))
                                        << QStringLiteral("cut \ufffd here\ufffdend").toUtf8();
    }

    void memberKinds()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, expected);
        QVERIFY2(xml.contains(expected), xml.constData());
        QVERIFY(wellFormed(xml));
    }

    void everyRequestMatchesTheSchema()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList files;
        // The fixed seed repeats the same values from run to run, so a failure can be reproduced.
        // One generator goes through the whole table, so adding or reordering entries changes what
        // the later ones get.
        QRandomGenerator rng(20240501);
        for (const SoapFill::Entry &entry : SoapFill::entries()) {
            if (!entry.isRequest)
                continue;
            for (int round = 0; round < 3; ++round) {
                const QByteArray xml = soapXml(entry.run(entry.name, rng, nullptr));
                const QString path = dir.filePath(QStringLiteral("%1-%2.xml").arg(QLatin1String(entry.name)).arg(round));
                // The file is closed, and so flushed, at the end of each round, before xmllint
                // reads it.
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(xml);
                files << path;
            }
        }
        // Pins the table to 90 requests, 270 files: an entry added or lost fails here, and an
        // empty list cannot pass.
        QCOMPARE(files.size(), 90 * 3);
        QProcess xmllint;
        xmllint.setProcessChannelMode(QProcess::MergedChannels);
        xmllint.start(QStringLiteral("xmllint"), QStringList({QStringLiteral("--noout"), QStringLiteral("--schema"),
                                                              QStringLiteral(OV_SOAP_SCHEMA)}) + files);
        QVERIFY(xmllint.waitForFinished(60000));
        const QByteArray out = xmllint.readAll();
        // One invalid document among the files is enough for a non-zero exit code; the end of the
        // output is shown then.
        QVERIFY2(xmllint.exitCode() == 0, out.right(4000).constData());
    }

    void clientPostsTheRequestAsSoap12()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        QByteArray request;
        connect(&peer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = peer.nextPendingConnection();
            // The request may arrive in several pieces. They are collected until the blank line is
            // there and then until the body is complete; replying earlier could leave the checks
            // below with half a request.
            connect(s, &QTcpSocket::readyRead, s, [s, &request] {
                request += s->readAll();
                const int head = request.indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                const int lengthAt = request.toLower().indexOf("content-length:");
                // 15 is the length of "content-length:". The lower-case copy has the same offsets,
                // so the number can be cut from the original: "Content-Length: 412" gives 412.
                const int length = request.mid(lengthAt + 15, request.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toInt();
                if (request.size() < head + 4 + length)
                    return;
                const QByteArray body =
                    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                    "<soap:Body><CommitActionListItemResponse xmlns=\"" + Headend::serviceNamespace().toUtf8() +
                    "\"/></soap:Body></soap:Envelope>";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        });

        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(QStringLiteral("http://127.0.0.1:%1/kw5/WebServices/HE/Headend.asmx").arg(peer.serverPort()));
        TNS__CommitActionListItem item;
        item.setBoxId(QStringLiteral("box"));
        item.setActionNr(7);
        item.setToken(42);
        item.setVerification(TNS__ClientVerification());
        // The spy is in place before the call so that the signal cannot be missed. Its wait() runs
        // the event loop, which the peer's handlers need in order to answer.
        QSignalSpy done(&proxy, &Headend::HeadendSoap12::commitActionListItemDone);
        proxy.asyncCommitActionListItem(item);
        QVERIFY(done.wait(10000));

        const QByteArray lower = request.toLower();
        QVERIFY2(request.startsWith("POST /kw5/WebServices/HE/Headend.asmx "), request.constData());
        QVERIFY2(lower.contains("content-type: application/soap+xml"), request.constData());
        // SOAP 1.2 has no SOAPAction header; the action is a parameter of Content-Type. It is
        // looked up in the original text, since its case matters.
        QVERIFY2(request.contains("action=" + Headend::serviceNamespace().toUtf8() + "CommitActionListItem"),
                 request.constData());
        const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
        QVERIFY(wellFormed(body));
        // The first match is the opening tag. A missing element gives -1 and breaks the chain of
        // comparisons, so presence and order are tested together.
        const int b = body.indexOf(":boxId>"), a = body.indexOf(":actionNr>"), t = body.indexOf(":token>");
        QVERIFY2(b > 0 && b < a && a < t, body.constData());
        QVERIFY(body.contains(">7<") && body.contains(">42<"));
        QVERIFY(!body.contains("verification"));  // no children: nil, left out
    }
};

OV_TEST_MAIN(TestSoapSerialize)
#include "tst_soapserialize.moc"

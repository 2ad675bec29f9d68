// The reply guard's reading of SOAP replies, against KDSoap's own: for every hostile shape the
// guard judges, KDSoap (a client interface of its own, without the guard, served by the
// content-server stand-in) never builds deeper than the guard counted; and the replies the guard
// refuses or lets through by their document type, attributes, namespace declarations and errors.
#include "testsupport/testmain.h"

#include "soap/soapreplyguard.h"
#include "testsupport/contentserver.h"
#include "testsupport/hostilesoapreplies.h"

#include <KDSoapClient/KDSoapClientInterface.h>
#include <KDSoapClient/KDSoapMessage.h>
#include <KDSoapClient/KDSoapValue.h>

#include <QTemporaryDir>

#include <utility>

namespace {

// Elements of a message KDSoap built, counted from the reply's envelope (the message is the body's
// first child), without recursion.
int builtDepth(const KDSoapMessage &message)
{
    int deepest = 0;
    QVector<std::pair<KDSoapValue, int>> open{{message, 3}};
    while (!open.isEmpty()) {
        const std::pair<KDSoapValue, int> value = open.takeLast();
        deepest = qMax(deepest, value.second);
        const KDSoapValueList children = value.first.childValues();
        for (const KDSoapValue &child : children)
            open.append({child, value.second + 1});
    }
    return deepest;
}

} // namespace

class TestSoapReplyGuard : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_peer;
    QTemporaryDir m_dir;

    void serve(const QByteArray &body, const QString &charset)
    {
        const QString path = m_dir.filePath(QStringLiteral("reply.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
        file.close();
        m_peer.setRawReplyFile(path, QStringLiteral("application/soap+xml; charset=") + charset);
    }

    // What KDSoap alone makes of the served reply.
    KDSoapMessage checkStatusWithoutGuard()
    {
        KDSoapClientInterface client(m_peer.endpoint(), QStringLiteral("http://www.orvanta.com/kw5/Headend/"));
        client.setSoapVersion(KDSoapClientInterface::SOAP1_2);
        KDSoapMessage request;
        request.setUse(KDSoapMessage::LiteralUse);
        return client.call(QStringLiteral("CheckStatus"), request,
                           QStringLiteral("http://www.orvanta.com/kw5/Headend/CheckStatus"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_peer.start());
    }

    // 2,000 levels: deep for the guard, well within what KDSoap's recursion survives.
    void neverCountsLessThanKDSoapBuilds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("charset");
        const QList<ov::test::SoapEncoding> encodings{
            ov::test::SoapEncoding::Utf8, ov::test::SoapEncoding::Utf16LittleEndianWithBom,
            ov::test::SoapEncoding::Utf16LittleEndian, ov::test::SoapEncoding::Utf16BigEndianWithBom,
            ov::test::SoapEncoding::Utf16BigEndian};
        for (const ov::test::HostileSoapReply &reply : ov::test::deepSoapReplies(2000, encodings))
            QTest::newRow(qPrintable(reply.name)) << reply.body << reply.charset;
    }

    void neverCountsLessThanKDSoapBuilds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, charset);
        serve(body, charset);
        const KDSoapMessage reply = checkStatusWithoutGuard();
        QVERIFY2(!reply.isFault(), qPrintable(reply.faultAsString()));
        const int built = builtDepth(reply);
        QVERIFY2(built > 2000, qPrintable(QString::number(built)));
        const int counted = SoapReplyGuard::elementDepth(body);
        QVERIFY2(counted >= built, qPrintable(QStringLiteral("guard %1, KDSoap %2").arg(counted).arg(built)));
    }

    // Whatever KDSoap reads as a reply the guard lets through, though its start is no element:
    // blanks, a byte order mark, UTF-16.
    void readableRepliesAreNotRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("charset");
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
        const QByteArray reply = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                                 "<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\">"
                                 "<CheckStatusResult>true</CheckStatusResult></CheckStatusResponse>"
                                 "</soap:Body></soap:Envelope>";
        const QString utf8 = QStringLiteral("utf-8");
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + declaration + reply << utf8;
        QTest::newRow("blanks") << "\r\n  " + reply << utf8;
        QTest::newRow("byte order mark and blanks") << "\xef\xbb\xbf \n" + reply << utf8;
        const QString text = QString::fromLatin1("\n" + reply);
        QTest::newRow("UTF-16LE with byte order mark")
            << QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)
            << QStringLiteral("utf-16");
    }

    void readableRepliesAreNotRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, charset);
        serve(body, charset);
        const KDSoapMessage reply = checkStatusWithoutGuard();
        QVERIFY2(!reply.isFault(), qPrintable(reply.faultAsString()));
        QCOMPARE(SoapReplyGuard::refusal(body), QString());
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("refusal"); // empty: read

        const QByteArray envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                    "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>";
        const QByteArray response = "<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\">"
                                    "<CheckStatusResult>true</CheckStatusResult></CheckStatusResponse>";
        const QByteArray close = "</soap:Body></soap:Envelope>";
        const QString crowded = QStringLiteral("An element of the reply has more than 64 attributes");

        // What PHP's SOAP server sends, with an attribute and types on its values.
        QTest::newRow("a server's reply")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope "
                          "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:ns1=\"http://www.orvanta.com/kw5/Headend/\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\"><env:Body><ns1:GetHolidaylistResponse>"
                          "<ns1:Holidays LastUpdate=\"2024-05-01\"><ns1:Holiday validFrom=\"2024-01-01\" xsi:type=\"ns1:Holiday\" "
                          "xsi:nil=\"false\"/></ns1:Holidays></ns1:GetHolidaylistResponse></env:Body></env:Envelope>\n")
            << QString();
        QTest::newRow("64 attributes") << ov::test::crowdedSoapReply(63) << QString();
        QTest::newRow("65 attributes") << ov::test::crowdedSoapReply(64) << crowded;
        // Counted in the characters the reader reads: in UTF-16 a byte scan sees a quote in U+0222
        // and the rest of the tag as one value.
        QString quoteLike = QStringLiteral("<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\" q=\"%1\"")
                                .arg(QChar(0x0222));
        for (int i = 0; i < 100; ++i)
            quoteLike += QStringLiteral(" a%1=\"v\"").arg(i);
        QTest::newRow("100 attributes in UTF-16BE")
            << ov::test::encodedSoapReply(QString(),
                                          QString::fromLatin1(envelope.mid(envelope.indexOf("?>") + 2)) + quoteLike
                                              + QStringLiteral("/>") + QString::fromLatin1(close),
                                          ov::test::SoapEncoding::Utf16BigEndian)
                   .body
            << crowded;
        // No SOAP message has a document type declaration: its attribute defaults, entities and
        // declarations that every element is matched against are refused before any reader, in
        // the reply's own encoding. In a comment or a CDATA section it is text.
        const QString doctype = QStringLiteral("The reply has a document type declaration");
        const QList<ov::test::SoapEncoding> encodings{ov::test::SoapEncoding::Utf8,
                                                      ov::test::SoapEncoding::Utf16LittleEndianWithBom,
                                                      ov::test::SoapEncoding::Utf16BigEndianWithBom,
                                                      ov::test::SoapEncoding::Utf16BigEndian};
        for (const ov::test::HostileSoapReply &reply : ov::test::declaredSoapReplies(encodings))
            QTest::newRow(qPrintable(reply.name)) << reply.body << doctype;
        QByteArray entity = "<n";
        for (int i = 0; i < 100; ++i)
            entity += " a" + QByteArray::number(i) + "='v'";
        entity += "/>";
        QTest::newRow("an entity's element of 100 attributes")
            << "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ENTITY e \"" + entity
                   + "\">]><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>&e;&e;"
                   + close
            << doctype;
        const QByteArray root = envelope.mid(envelope.indexOf("?>") + 2);
        QTest::newRow("a bare document type after a comment and an instruction")
            << "<?xml version=\"1.0\"?><!-- <n/> --><?p x?>\n<!DOCTYPE soap:Envelope>" + root + response + close
            << doctype;
        QTest::newRow("a document type after a byte order mark")
            << "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope>" + root + response + close << doctype;
        QTest::newRow("a document type in ISO-8859-1, in lower case")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!doctype soap:Envelope>" + root + response + close
            << doctype;
        QTest::newRow("a document type in a comment and in a CDATA section")
            << "<?xml version=\"1.0\"?><!-- <!DOCTYPE a> -->" + root
                   + "<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\"><CheckStatusResult>"
                     "<![CDATA[<!DOCTYPE a [<!ATTLIST n a CDATA 'v'>]>]]></CheckStatusResult></CheckStatusResponse>"
                   + close
            << QString();
        // Every name is looked up through the declarations in scope: 100 levels of one each, then
        // elements below them.
        QByteArray declared;
        for (int i = 0; i < 100; ++i)
            declared += "<n xmlns:p" + QByteArray::number(i) + "=\"urn:p\">";
        declared += QByteArray("<e/>").repeated(10);
        for (int i = 0; i < 100; ++i)
            declared += "</n>";
        QTest::newRow("100 namespace declarations in scope")
            << envelope + declared + close << QStringLiteral("more than 64 namespace declarations in scope");
        // A reader error inside the root element: KDSoap has recursed as far as it got.
        QTest::newRow("undeclared prefix") << envelope + "<n><n><y:n/></n></n>" + response + close
                                           << QStringLiteral("The reply is not well-formed: Namespace prefix 'y' not declared");
        QTest::newRow("cut short") << envelope + "<CheckStatusResponse><n><n>"
                                   << QStringLiteral("The reply is not well-formed: Premature end of document");
        // KDSoap reads nothing past the root element.
        QTest::newRow("text after the envelope") << envelope + response + close + "<more/>" << QString();
        // A text without one is no reply either, and KDSoap's reader would warn of it at every call.
        QTest::newRow("no XML") << QByteArray("Service unavailable")
                                << QStringLiteral("The reply is no XML document: Start tag expected");
        QTest::newRow("nothing but blanks") << QByteArray(" \r\n") << QString();
    }

    void refusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, refusal);
        const QString found = SoapReplyGuard::refusal(body);
        if (refusal.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.startsWith(refusal) || found.contains(refusal), qPrintable(found));
    }
};

OV_TEST_MAIN(TestSoapReplyGuard)
#include "tst_soapreplyguard.moc"

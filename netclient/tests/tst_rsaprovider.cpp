// The key pair against the openssl command line: the PEM form it writes, the
// numbers of the XML form, the signature, and the key forms it reads.
#include "testsupport/testmain.h"

#include "netclient/rsaprovider.h"
#include "netclient/tests/opensslcli.h"

#include <QTemporaryDir>

class TestRsaProvider : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(bytes);
        return path;
    }

private slots:
    void generatedKeyIsWhatOpensslReads()
    {
        RsaProvider rsa;
        QVERIFY(rsa.generate(1024));
        const QString pem = rsa.privateKeyPem();
        QVERIFY(pem.startsWith(QLatin1String("-----BEGIN RSA PRIVATE KEY-----\n")));
        const QString file = writeFile(QStringLiteral("gen.pem"), pem.toUtf8());
        const OpensslRun check = openssl({QStringLiteral("rsa"), QStringLiteral("-check"), QStringLiteral("-noout"),
                                          QStringLiteral("-in"), file});
        QCOMPARE(check.exitCode, 0);
        QVERIFY(check.output.contains("RSA key ok"));

        const QByteArray modulus = opensslModulus(file);
        QCOMPARE(modulus.size(), 128);
        QCOMPARE(rsa.modulus(), modulus);
        QCOMPARE(rsa.exponent(), QByteArray::fromHex("010001"));
        const QString expected = QStringLiteral("<RSAKeyValue><Modulus>%1</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>")
                                     .arg(QString::fromLatin1(modulus.toBase64()));
        QCOMPARE(rsa.publicKeyXml(), expected);
        QCOMPARE(QString::fromLatin1(modulus.toBase64()).size(), 172);
    }

    void signatureVerifiesWithOpenssl()
    {
        RsaProvider rsa;
        QVERIFY(rsa.generate(1024));
        const QString file = writeFile(QStringLiteral("sign.pem"), rsa.privateKeyPem().toUtf8());
        const QByteArray stamp = "2024-03-01T10:15:30.123+01:00";
        const QByteArray signature = rsa.signSha512(stamp);
        QCOMPARE(signature.size(), 128);
        QVERIFY(opensslVerifies(m_dir.path(), file, stamp, signature));
        QVERIFY(!opensslVerifies(m_dir.path(), file, stamp + '0', signature));
    }

    void readsOnlyUsablePrivateKeys_data()
    {
        QTest::addColumn<QStringList>("make"); // openssl arguments writing key.pem, or empty
        QTest::addColumn<QByteArray>("text");  // used when make is empty
        QTest::addColumn<bool>("loads");
        const QString out = m_dir.filePath(QStringLiteral("made.pem"));
        QTest::newRow("pkcs8 from genpkey")
            << QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                           QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024"), QStringLiteral("-out"), out}
            << QByteArray() << true;
        QTest::newRow("encrypted") << QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                  QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                                                  QStringLiteral("rsa_keygen_bits:1024"), QStringLiteral("-aes128"),
                                                  QStringLiteral("-pass"), QStringLiteral("pass:secret"),
                                                  QStringLiteral("-out"), out}
                                   << QByteArray() << false;
        QTest::newRow("not rsa") << QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                QStringLiteral("ED25519"), QStringLiteral("-out"), out}
                                 << QByteArray() << false;
        QTest::newRow("damaged") << QStringList()
                                 << QByteArray("-----BEGIN RSA PRIVATE KEY-----\nMIICXAIBAAKBgQDf\n-----END RSA PRIVATE KEY-----\n")
                                 << false;
        QTest::newRow("empty") << QStringList() << QByteArray() << false;
    }
    void readsOnlyUsablePrivateKeys()
    {
        QFETCH(QStringList, make);
        QFETCH(QByteArray, text);
        QFETCH(bool, loads);
        QString file = m_dir.filePath(QStringLiteral("made.pem"));
        QFile::remove(file);
        if (make.isEmpty())
            file = writeFile(QStringLiteral("made.pem"), text);
        else
            QCOMPARE(openssl(make).exitCode, 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        RsaProvider rsa;
        QCOMPARE(rsa.loadPrivateKey(QString::fromUtf8(f.readAll())), loads);
        QCOMPARE(rsa.hasKey(), loads);
        if (loads) {
            QCOMPARE(rsa.modulus(), opensslModulus(file));
            QVERIFY(rsa.privateKeyPem().startsWith(QLatin1String("-----BEGIN RSA PRIVATE KEY-----")));
        } else {
            QVERIFY(rsa.publicKeyXml().isEmpty());
            QVERIFY(rsa.signSha512("x").isEmpty());
            QVERIFY(rsa.privateKeyPem().isEmpty());
        }
    }
};

OV_TEST_MAIN(TestRsaProvider)
#include "tst_rsaprovider.moc"

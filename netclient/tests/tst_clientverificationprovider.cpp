// The box's key file in a temporary box: created private from its first
// byte, read in both PEM forms, the time stamp and its signature, and whether
// the key counts as registered across a restart.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "netclient/clientverificationprovider.h"
#include "netclient/tests/opensslcli.h"
#include "testsupport/filemodes.h"
#include "testsupport/scopedtimezone.h"
#include "testsupport/subprocess.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString keyFile()
{
    return QString::fromStdString(paths::getKeyFile("id_rsa.pem"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void removeKeys()
{
    QDir(QString::fromStdString(paths::getKeysDir())).removeRecursively();
}

// What a second start of the agent makes of the key folder.
QByteArray stateInNewProcess()
{
    QProcess child;
    child.start(ov::test::helperPath(QStringLiteral("verification_child")), QStringList());
    if (!child.waitForFinished(30000))
        return QByteArray();
    return child.readAllStandardOutput().trimmed();
}

} // namespace

class TestClientVerificationProvider : public QObject
{
    Q_OBJECT
    QTemporaryDir m_scratch;

private slots:
    void init() { removeKeys(); }

    void firstStartMakesAPrivateUnregisteredKey()
    {
        const QString folder = QString::fromStdString(paths::getKeysDir());
        QVERIFY(QDir().mkpath(folder));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO) >= 0);

        ClientVerificationProvider provider;
        QSignalSpy generated(&provider, &ClientVerificationProvider::newKeyGenerated);
        // With no umask a file created open and narrowed afterwards would be
        // readable by everyone for a moment, and the narrowing would show up
        // as a change of attributes.
        const mode_t oldMask = umask(0);
        const bool ok = provider.initialize();
        umask(oldMask);
        QVERIFY(ok);

        QByteArray events(64 * 1024, '\0');
        const ssize_t length = read(watch, events.data(), static_cast<size_t>(events.size()));
        close(watch);
        QVERIFY(length > 0);
        int created = 0;
        bool renamedIntoPlace = false;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events.constData() + at);
            const QByteArray name(event->len ? event->name : "");
            QVERIFY2(!(event->mask & IN_ATTRIB), name.constData());
            if (event->mask & IN_CREATE)
                ++created;
            if ((event->mask & IN_MOVED_TO) && name == "id_rsa.pem")
                renamedIntoPlace = true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
        QVERIFY(created >= 1);
        QVERIFY(renamedIntoPlace);
        QCOMPARE(ov::test::modeOf(keyFile()), mode_t(0600));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("id_rsa.pem")});

        QVERIFY(readAll(keyFile()).startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
        const OpensslRun check = openssl({QStringLiteral("rsa"), QStringLiteral("-check"), QStringLiteral("-noout"),
                                          QStringLiteral("-in"), keyFile()});
        QVERIFY2(check.exitCode == 0 && check.output.contains("RSA key ok"), check.output.constData());

        QCOMPARE(generated.size(), 1);
        const QString xml = generated.at(0).at(0).toString();
        QCOMPARE(xml, provider.publicKeyXml());
        QVERIFY(xml.contains(QStringLiteral("<Modulus>%1</Modulus>").arg(QString::fromLatin1(opensslModulus(keyFile()).toBase64()))));
        QVERIFY(xml.endsWith(QLatin1String("<Exponent>AQAB</Exponent></RSAKeyValue>")));

        QVERIFY(!provider.isVerified());
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(provider.timestamp(now).isEmpty());
        QVERIFY(provider.signature(now).isEmpty());
    }

    void registeredKeySignsTimeStamps()
    {
        ClientVerificationProvider provider;
        QVERIFY(provider.initialize());
        provider.setVerified();
        const QDateTime when(QDate(2024, 3, 1), QTime(10, 15, 30, 123));
        const QString stamp = provider.timestamp(when);
        QCOMPARE(stamp, ClientVerificationProvider::formatTimestamp(when));
        const QByteArray signature = QByteArray::fromBase64(provider.signature(when).toLatin1());
        QCOMPARE(signature.size(), 128);
        QVERIFY(opensslVerifies(m_scratch.path(), keyFile(), stamp.toUtf8(), signature));
    }

    void timeStampCarriesItsOwnOffset_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one hour east") << QByteArray("Europe/Berlin") << QStringLiteral("2024-03-01T10:15:30.123+01:00");
        QTest::newRow("utc") << QByteArray("UTC") << QStringLiteral("2024-03-01T10:15:30.123+00:00");
        QTest::newRow("west") << QByteArray("America/New_York") << QStringLiteral("2024-03-01T10:15:30.123-05:00");
        QTest::newRow("half hour") << QByteArray("Asia/Kolkata") << QStringLiteral("2024-03-01T10:15:30.123+05:30");
    }
    void timeStampCarriesItsOwnOffset()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        ov::test::ScopedTimeZone guard(zone);
        QCOMPARE(ClientVerificationProvider::formatTimestamp(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30, 123))),
                 expected);
    }

    void damagedKeyFileStaysAndFails()
    {
        QVERIFY(QDir().mkpath(QString::fromStdString(paths::getKeysDir())));
        const QByteArray damaged = "-----BEGIN RSA PRIVATE KEY-----\nnot a key\n-----END RSA PRIVATE KEY-----\n";
        QFile f(keyFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        ClientVerificationProvider provider;
        QSignalSpy generated(&provider, &ClientVerificationProvider::newKeyGenerated);
        QTest::ignoreMessage(QtCriticalMsg, "Unable to read private key from file");
        QVERIFY(!provider.initialize());
        QCOMPARE(readAll(keyFile()), damaged);
        QVERIFY(generated.isEmpty());
        QVERIFY(provider.publicKeyXml().isEmpty());
        QVERIFY(!provider.isVerified());
    }

    void pkcs8KeyLoads()
    {
        QVERIFY(QDir().mkpath(QString::fromStdString(paths::getKeysDir())));
        QCOMPARE(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                          QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024"), QStringLiteral("-out"),
                          keyFile()}).exitCode,
                 0);
        QVERIFY(readAll(keyFile()).startsWith("-----BEGIN PRIVATE KEY-----"));
        ClientVerificationProvider provider;
        QVERIFY(provider.initialize());
        QVERIFY(provider.publicKeyXml().contains(QString::fromLatin1(opensslModulus(keyFile()).toBase64())));
    }

    void registrationSurvivesARestartOnlyForTheSameKey()
    {
        {
            ClientVerificationProvider provider;
            QVERIFY(provider.initialize());
            QCOMPARE(stateInNewProcess(), QByteArray("loaded=1 verified=0"));
            provider.setVerified();
        }
        QCOMPARE(stateInNewProcess(), QByteArray("loaded=1 verified=1"));

        // The marker of another key does not vouch for this one.
        const QString marker = keyFile() + QStringLiteral(".verified");
        const QByteArray ownMarker = readAll(marker);
        QVERIFY(!ownMarker.isEmpty());
        QVERIFY(QFile::remove(keyFile()));
        {
            ClientVerificationProvider other;
            QVERIFY(other.initialize());  // a new key; the old marker is still there
            QVERIFY(!other.isVerified());
        }
        QCOMPARE(readAll(marker), ownMarker);
        QCOMPARE(stateInNewProcess(), QByteArray("loaded=1 verified=0"));

        // A key of an older installation, never marked: registered once more.
        QVERIFY(QFile::remove(marker));
        QCOMPARE(stateInNewProcess(), QByteArray("loaded=1 verified=0"));
    }

    void discardMovesTheKeyAside()
    {
        ClientVerificationProvider provider;
        QVERIFY(provider.initialize());
        provider.setVerified();
        const QByteArray key = readAll(keyFile());
        QTest::ignoreMessage(QtWarningMsg, "Discarding current key!");
        QVERIFY(provider.discardKey());
        QVERIFY(!provider.isVerified());
        QVERIFY(!QFile::exists(keyFile()));
        QCOMPARE(readAll(keyFile() + QStringLiteral(".bak")), key);
        QVERIFY(!QFile::exists(keyFile() + QStringLiteral(".verified")));
        QVERIFY(provider.signature(QDateTime::currentDateTime()).isEmpty());

        // The next start makes a new, unregistered key; a second discard replaces the old backup.
        QCOMPARE(stateInNewProcess(), QByteArray("loaded=1 verified=0"));
        QVERIFY(provider.initialize());
        QTest::ignoreMessage(QtWarningMsg, "Discarding current key!");
        QVERIFY(provider.discardKey());
        QVERIFY(readAll(keyFile() + QStringLiteral(".bak")) != key);
    }
};

OV_TEST_MAIN(TestClientVerificationProvider)
#include "tst_clientverificationprovider.moc"

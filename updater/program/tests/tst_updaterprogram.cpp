// ovUpdater as a process (the test runner with the machine recorder) on a
// private bus with the fake watchdog, against the content-server stand-in
// over TLS: an offered update from download to confirmation, the checks
// that refuse a package, the rows found at start, the server being away,
// the hand-over of a package file, an installation given up on, the
// refusals at start and the stop during a stalled download.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "netclient/filedownloader.h"
#include "settings/settingkeys.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/packagebuilder.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "updater/program/updaterconfig.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <signal.h>

using ov::test::PackageBuilder;

namespace {

const QString busName = QStringLiteral("com.orvanta.tools.ovUpdater");

// The interface object exists only on a connected bus, so initTestCase() has to start the private
// bus before the first call.
bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName);
}

QString databaseFile()
{
    return QString::fromStdString(paths::getDatabaseFile("update"));
}

// This file appears when an addon from writePackage() is installed; init() removes the addons
// folder, so its existence tells of the current test's package.
QString addonCurrent()
{
    return QString::fromStdString(paths::getInstallRoot()) + QStringLiteral("/addons/T/C/current/a");
}

// A package that installs addon C of tool T with the file "a".
bool writePackage(const QString &path, const QByteArray &content = QByteArrayLiteral("a"))
{
    // Content names the folder C inside the zip, so C/a ends up at the path addonCurrent()
    // returns. Different content also gives the zip another CRC, which the tests use to tell
    // packages apart.
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({QJsonObject{
            {QStringLiteral("Type"), QStringLiteral("Addon")}, {QStringLiteral("Name"), QStringLiteral("A")},
            {QStringLiteral("Version"), QStringLiteral("2")}, {QStringLiteral("Content"), QStringLiteral("C")},
            {QStringLiteral("RequiresTool"), QStringLiteral("T")}}}));
    package.addFile(QStringLiteral("C/a"), content);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return package.writeZip(path);
}

QJsonObject item(int id, const QString &url, qint64 crc, const QString &job = QStringLiteral("Install"))
{
    // The date lies in the past and both times are 00:00, a window that is open all day, so an
    // item is due as soon as it is downloaded. An empty job leaves JobTypeNR out altogether, which
    // differs from sending an empty text.
    QJsonObject object{{QStringLiteral("ID"), id},
                       {QStringLiteral("InstallDate"), QStringLiteral("2020-01-01T00:00:00")},
                       {QStringLiteral("InstallTimeFrom"), QStringLiteral("2020-01-01T00:00:00")},
                       {QStringLiteral("InstallTimeTo"), QStringLiteral("2020-01-01T00:00:00")},
                       {QStringLiteral("DoReboot"), false},
                       {QStringLiteral("URL"), url},
                       {QStringLiteral("CRC"), crc}};
    if (!job.isEmpty())
        object.insert(QStringLiteral("JobTypeNR"), job);
    return object;
}

// Builds the content server's script for two calls of the updater: CheckStatus answers serverUp,
// GetUpdates the items. An empty array therefore means a reachable server that offers nothing.
QByteArray scenario(const QJsonArray &items, bool serverUp = true)
{
    QJsonObject results{{QStringLiteral("CheckStatus"), QJsonObject{{QStringLiteral("CheckStatusResult"), serverUp}}},
                        {QStringLiteral("GetUpdates"),
                         QJsonObject{{QStringLiteral("GetUpdatesResult"),
                                      QJsonObject{{QStringLiteral("UpdateItem"), items}}}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("mode"), QStringLiteral("soap")},
                                     {QStringLiteral("results"), results}})
            .toJson(QJsonDocument::Compact);
}

// Answers -1 when the database or its table cannot be read yet, so that a wait for 0 rows does not
// take a table that is not there for an empty one. The named connection is made once and stays
// open until closeCheck(); rowState() relies on it.
int rowCount()
{
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("check"))
                              ? QSqlDatabase::database(QStringLiteral("check"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(databaseFile());
    if (!db.isOpen() && !db.open())
        return -1;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM updates")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The handle returned by database() is a temporary that is gone at the end of its statement; a
// named one, or a query still alive, would make removeDatabase() warn that the connection is still
// in use.
void closeCheck()
{
    if (QSqlDatabase::contains(QStringLiteral("check"))) {
        QSqlDatabase::database(QStringLiteral("check")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
}

// Runs openssl; its standard output and error together.
QByteArray openssl(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAll();
}

// While this file exists the updater asks for a signature on each package, and init() does not
// take it away, so a test that calls makeSigningKey() removes the key at its end.
QString keyFile()
{
    return QString::fromStdString(paths::getSecretsDir()) + QStringLiteral("/update-signing.pem");
}

// A new private key of the given kind at priv, and its public half as the
// box's signing key; false when openssl refused either step.
bool makeSigningKey(const QString &priv, const QString &algorithm, const QString &option)
{
    int code = -1;
    openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm, QStringLiteral("-pkeyopt"), option,
             QStringLiteral("-out"), priv},
            &code);
    if (code != 0)
        return false;
    QDir().mkpath(QFileInfo(keyFile()).absolutePath());
    QFile::remove(keyFile());
    openssl({QStringLiteral("pkey"), QStringLiteral("-in"), priv, QStringLiteral("-pubout"), QStringLiteral("-out"), keyFile()},
            &code);
    return code == 0;
}

// The update table as the updater makes it, on the test's own connection.
void createTable()
{
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("check"))
                              ? QSqlDatabase::database(QStringLiteral("check"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(databaseFile());
    QVERIFY(db.isOpen() || db.open());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral(
            "CREATE TABLE if not exists updates  (id INTEGER not null, filename TEXT not null, jobtypenr INTEGER "
            "not null, installdate TEXT not null, installtimefrom TEXT, installtimeto TEXT, doreboot INTEGER, "
            "destination TEXT, startservice TEXT, stopservice TEXT, executable TEXT,state INTEGER default 0, "
            "lasterror TEXT default '',started TEXT default '',PRIMARY KEY(id));")));
}

// The start time is now, so a row in state 2 does not look like an installation that has run too
// long. The row has no time window and asks for a reboot.
void insertRow(int id, int state, const QString &file = QString())
{
    createTable();
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("check")));
    query.prepare(QStringLiteral("INSERT INTO updates (id, filename, jobtypenr, installdate, doreboot, state, started) "
                                 "VALUES (?, ?, 0, '2020-01-01', 1, ?, ?)"));
    query.addBindValue(id);
    // The column is NOT NULL: an absent file is an empty text.
    query.addBindValue(file.isNull() ? QStringLiteral("") : file);
    query.addBindValue(state);
    query.addBindValue(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    QVERIFY(query.exec());
}

// Unlike rowCount() this does not make the connection, so it needs an earlier call of rowCount()
// or createTable(). -1 means that there is no such row.
int rowState(int id)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("check")));
    query.prepare(QStringLiteral("SELECT state FROM updates WHERE id = ?"));
    query.addBindValue(id);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

} // namespace

// Bus, watchdog and both content servers live for the whole class; the updater process, the
// settings and the offsets belong to one test. A test writes settings and rows first and calls
// start() afterwards, because the updater examines them at its start. m_bus is declared first and
// hence destroyed last, after its users.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_watchdog;
    ov::test::ContentServer m_server;
    ov::test::ContentServer m_selfSigned;
    std::unique_ptr<QProcess> m_updater;
    // The log, the decoded calls and the front's requests grow over all tests. These offsets mark
    // where the current part begins: the log from the latest start(), the other two from init().
    int m_logOffset = 0;
    int m_decodedOffset = 0;
    int m_frontOffset = 0;
    // Empty leaves the variable out of the environment, so the updater runs with its own limit.
    QString m_installLimit;

    // The updater is another process, so the value has to reach the settings database and not just
    // this process's config object. A failing QVERIFY leaves only this helper: the test is marked
    // as failed but goes on.
    void set(const QString &key, const QString &value)
    {
        UpdaterConfig *config = UpdaterConfig::instance();
        config->setValue(QStringLiteral("Updater"), key, value);
        QVERIFY(config->writeToDatabase());
    }

    QProcessEnvironment environment(bool trustCa = true)
    {
        QProcessEnvironment env = ov::test::environmentAsStarter();
        env.insert(QStringLiteral("OV_TESTRUN_TICK_MS"), QStringLiteral("200"));
        env.insert(QStringLiteral("OV_TESTRUN_HEARTBEAT_MS"), QStringLiteral("500"));
        if (trustCa)
            env.insert(QStringLiteral("OV_TESTRUN_CA_FILE"), m_server.caFile());
        if (!m_installLimit.isEmpty())
            env.insert(QStringLiteral("OV_TESTRUN_INSTALL_LIMIT"), m_installLimit);
        return env;
    }

    // The log offset is taken before the process starts, so that its first lines are part of
    // log(). The returned process stays owned by the fixture.
    QProcess *start(const QStringList &arguments = {}, bool trustCa = true)
    {
        m_logOffset = ov::test::childLog(QStringLiteral("ovUpdater")).size();
        m_updater = std::make_unique<QProcess>();
        m_updater->setProcessEnvironment(environment(trustCa));
        m_updater->start(ov::test::helperPath(QStringLiteral("updater_testrun")), arguments);
        return m_updater.get();
    }

    // The byte offset is applied before the conversion to text, since a character position would
    // differ once the log holds longer UTF-8 sequences. Second instances write into the same log,
    // so their messages show up here too.
    QString log() const { return QString::fromUtf8(ov::test::childLog(QStringLiteral("ovUpdater")).mid(m_logOffset)); }
    QString decoded() const { return QString::fromUtf8(m_server.decoded().mid(m_decodedOffset)); }

    // The server stops offering the update. An offer asked for before the
    // change may still be at work in the downloader (it leaves an update
    // confirmed since alone). The downloader asks for one offer at a time:
    // once it asked for a second one after the change, the first is done and
    // the table holds what stays.
    void stopOffering()
    {
        // With 3 calls counted, the wait is for the fifth: the fourth may have been asked for
        // between this count and the new scenario, but the fifth is asked for after the fourth was
        // handled and so after the change.
        const int asked = decoded().count(QLatin1String("GetUpdates "));
        m_server.setScenario(scenario({}));
        QVERIFY2(waitOrReport([&] { return decoded().count(QLatin1String("GetUpdates ")) >= asked + 2; }, 30000),
                 "no offer asked for after the change");
    }

    // On a time-out the updater's log, the calls the stand-in decoded and
    // the requests its front took in and answered go to the output, longer
    // than a check's message may be.
    bool waitOrReport(const std::function<bool()> &done, int timeoutMs)
    {
        // qWaitFor() keeps the event loop turning while it polls, so done may be called many times
        // and should have no side effects.
        if (QTest::qWaitFor(done, timeoutMs))
            return true;
        qInfo("Waited %d ms in vain; %d update rows.\novUpdater log:\n%s\nDecoded calls:\n%s\nThe stand-in's "
              "requests:\n%s",
              timeoutMs, rowCount(), qPrintable(log()), qPrintable(decoded()),
              m_server.frontLog().mid(m_frontOffset).constData());
        return false;
    }

    bool waitForNoRows(int timeoutMs) { return waitOrReport([] { return rowCount() == 0; }, timeoutMs); }

    // Looks at everything decoded since init(), so a call that came before the wait began counts
    // as well. It cannot wait for a second call of the same kind; tests that need one count
    // occurrences.
    bool waitForCall(const QString &operation, int timeoutMs = 30000)
    {
        return waitOrReport([&] { return decoded().contains(operation); }, timeoutMs);
    }

    // Asks with SIGTERM first and kills after 10 s; the second wait collects the killed process
    // and returns at once for one that has ended. A repeated call does no harm, and cleanup()
    // makes one after tests that stop the updater themselves.
    void stopUpdater()
    {
        if (m_updater && m_updater->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_updater->processId()), SIGTERM);
            if (!m_updater->waitForFinished(10000))
                m_updater->kill();
            m_updater->waitForFinished(5000);
        }
        // A bus name that is still taken would end the next test's updater at its start.
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), 10000);
    }

    QString packageUrl(const QString &name) const { return m_server.tlsUrl() + QStringLiteral("/files/pkg/") + name; }
    QString packagePath(const QString &name) const { return m_server.filesDir() + QStringLiteral("/pkg/") + name; }

private Q_SLOTS:
    // The bus comes first because the watchdog is reached over it. The package update.zip is
    // written once and shared, so tests must not change it: the ones that need other content write
    // to another path.
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        m_watchdog = std::make_unique<ov::test::FakeOverseer>();
        QVERIFY(m_watchdog->isRunning());
        QVERIFY(m_server.start());
        QVERIFY(m_selfSigned.start(ov::test::ContentServer::Certificate::SelfSigned));
        QVERIFY(writePackage(packagePath(QStringLiteral("update.zip"))));
    }

    void init()
    {
        // The connection is closed before the file is removed; an open one would go on working on
        // the deleted file while the updater makes a new one.
        closeCheck();
        QFile::remove(databaseFile());
        QDir(QString::fromStdString(paths::getInstallRoot()) + QStringLiteral("/addons")).removeRecursively();
        m_installLimit.clear();
        m_server.setScenario(scenario({}));
        // cleanup() has ended the previous updater, so what is decoded from here on belongs to
        // this test.
        m_decodedOffset = m_server.decoded().size();
        m_frontOffset = m_server.frontLog().size();
        set(BOXID, QStringLiteral("box-1"));
        set(SERVER, m_server.tlsHostAndPort());
        set(HTTPS, QStringLiteral("true"));
        set(OFFLINE_PLAYER, QStringLiteral("false"));
        set(I_UPDATE, QStringLiteral("1"));
        set(I_UPDATE_APPLY, QStringLiteral("1"));
        set(ALLOW_UNVERIFIED_UPDATES, QStringLiteral("false"));
        set(DOWNLOAD_LIMIT, QStringLiteral("0"));
    }

    void cleanup()
    {
        stopUpdater();
        closeCheck();
    }

    void offeredUpdateIsInstalledAndConfirmed()
    {
        const quint32 crc = FileDownloader::crc32OfFile(packagePath(QStringLiteral("update.zip")));
        m_server.setScenario(scenario({item(7, packageUrl(QStringLiteral("update.zip")), crc)}));
        start();
        QVERIFY(waitForCall(QStringLiteral("CommitUpdateInstall")));
        // The offers have to end once the installation is confirmed, since an offer asked for
        // after the row's deletion would be a new update to the downloader.
        stopOffering();
        // The confirmation of the transfer carries the same fields and can satisfy this check; the
        // one on install below starts at CommitUpdateInstall and so speaks of the installation.
        QVERIFY2(decoded().contains(QLatin1String("\"aUpdateID\":7,\"aWasOK\":true")), qPrintable(decoded()));
        QVERIFY2(log().contains(QLatin1String("Activating pending update (7)")), qPrintable(log()));
        const QString install = decoded().mid(decoded().indexOf(QLatin1String("CommitUpdateInstall")));
        QVERIFY2(install.contains(QLatin1String("\"aUpdateID\":7,\"aWasOK\":true")), qPrintable(install));
        QVERIFY(!install.section(QLatin1Char('\n'), 0, 0).contains(QLatin1String("aErrorMessage\":\"E")));
        QVERIFY(waitForNoRows(30000));
        QVERIFY(QFileInfo::exists(addonCurrent()));
        // The downloaded package goes with its row; its local name is the id and the name from the
        // URL.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(paths::getUpdatesDir()) + QStringLiteral("ovUpdater/7-update.zip")));
        QVERIFY(!m_watchdog->waitForCall(QStringLiteral("heartbeat ovUpdater"), 10000).isEmpty());
    }

    // An offer asked for while the update's installation is being confirmed, answered after the
    // confirmation, still names the update: it is stale and left alone, nothing is downloaded,
    // installed or confirmed again. The stand-in holds the answers of both calls, so the order is
    // the test's: the confirmation waits for its answer without the update table's lock, so the
    // downloader asks for the offer meanwhile; the confirmation ends before the offer's answer.
    void offerAnsweredAfterTheConfirmationIsStale()
    {
        const QString offers = QStringLiteral("GetUpdates");
        const QString confirmation = QStringLiteral("CommitUpdateInstall");
        // Runs however the test ends. The scenario without held operations comes first, so that no
        // further answer is held back after the two releases and the updater can be stopped in
        // cleanup().
        const auto releaseAll = qScopeGuard([&] {
            m_server.setScenario(scenario({}));
            m_server.releaseHeldSoapAnswers(offers);
            m_server.releaseHeldSoapAnswers(confirmation);
        });
        const quint32 crc = FileDownloader::crc32OfFile(packagePath(QStringLiteral("update.zip")));
        QJsonObject held =
            QJsonDocument::fromJson(scenario({item(7, packageUrl(QStringLiteral("update.zip")), crc)})).object();
        held.insert(QStringLiteral("holdOperations"), QJsonArray{offers, confirmation});
        m_server.setScenario(QJsonDocument(held).toJson(QJsonDocument::Compact));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(m_server.heldSoapAnswers(offers) == 1, 30000);
        QCOMPARE(m_server.releaseHeldSoapAnswers(offers), 1);

        // Downloaded and installed, its confirmation waits for the answer: the downloader still
        // asks for the next offer.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.heldSoapAnswers(confirmation) == 1, 30000);
        // An offer asked for before the confirmation may be waiting here or not, so 0 and 1 are
        // both right. Letting it go makes the next held offer one that was asked for while the
        // confirmation is open.
        QVERIFY(m_server.releaseHeldSoapAnswers(offers) >= 0);
        QTRY_VERIFY2_WITH_TIMEOUT(m_server.heldSoapAnswers(offers) == 1,
                                  qPrintable(QStringLiteral("no offer asked for while the confirmation waited:\n")
                                             + log() + QStringLiteral("\nDecoded calls:\n") + decoded()),
                                  30000);
        // Now the confirmation ends and its row goes, while the offer asked for earlier is still
        // unanswered. From here on that offer names an update the table no longer knows.
        QCOMPARE(m_server.releaseHeldSoapAnswers(confirmation), 1);
        QVERIFY(waitForNoRows(30000));
        // That offer, answered now, still names update 7; the one after it is asked for once it
        // has been handled.
        QCOMPARE(m_server.releaseHeldSoapAnswers(offers), 1);
        // The downloader asks for one offer at a time, so the next held one proves that the stale
        // offer has been dealt with; the counts below are final for it.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.heldSoapAnswers(offers) == 1, 30000);
        QCOMPARE(decoded().count(QLatin1String("CommitUpdateTransfer ")), 1);
        QCOMPARE(decoded().count(QLatin1String("CommitUpdateInstall ")), 1);
        QCOMPARE(log().count(QLatin1String("Activating pending update (7)")), 1);
        QVERIFY2(
            log().contains(QLatin1String("Update (7) was confirmed after this offer was asked for, offer ignored.")),
            qPrintable(log()));
        QCOMPARE(rowCount(), 0);
    }

    // The word before the colon chooses the server and the scheme; -1 means the package's right
    // CRC, so that the refusal comes from the connection and not from the checksum. 0xFFFFFFFF
    // becomes 4294967295, stays positive in qint64 and is sent as it is.
    void refusedPackages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("crc");
        QTest::addColumn<bool>("https");
        QTest::newRow("wrong-crc") << "tls:update.zip" << qint64(12345) << true;
        QTest::newRow("crc-0") << "tls:update.zip" << qint64(0) << true;
        QTest::newRow("crc-minus-1") << "tls:update.zip" << qint64(0xFFFFFFFFu) << true;
        QTest::newRow("untrusted-certificate") << "selfsigned:update.zip" << qint64(-1) << true;
        QTest::newRow("plain-url-with-https") << "plain:update.zip" << qint64(-1) << true;
        // Without HTTPS the plain URL fits the box's settings; what refuses it is
        // ALLOW_UNVERIFIED_UPDATES, which init() sets to false, with no signing key in place.
        // stopDuringStalledDownload() sets it to true and gets as far as the download.
        QTest::newRow("plain-box-without-key") << "plain:update.zip" << qint64(-1) << false;
    }
    void refusedPackages()
    {
        QFETCH(QString, url);
        QFETCH(qint64, crc);
        QFETCH(bool, https);
        const quint32 right = FileDownloader::crc32OfFile(packagePath(QStringLiteral("update.zip")));
        const QString name = url.section(QLatin1Char(':'), 1);
        QString full;
        if (url.startsWith(QLatin1String("tls:")))
            full = packageUrl(name);
        else if (url.startsWith(QLatin1String("plain:")))
            full = m_server.url() + QStringLiteral("/files/pkg/") + name;
        else {
            QVERIFY(writePackage(m_selfSigned.filesDir() + QStringLiteral("/pkg/") + name));
            full = m_selfSigned.tlsUrl() + QStringLiteral("/files/pkg/") + name;
        }
        if (!https) {
            set(HTTPS, QStringLiteral("false"));
            set(SERVER, m_server.hostAndPort());
        }
        m_server.setScenario(scenario({item(8, full, crc < 0 ? qint64(right) : crc)}));
        start();
        QVERIFY(waitForCall(QStringLiteral("CommitUpdateInstall")));
        stopOffering();
        QVERIFY2(decoded().contains(
                         QLatin1String("\"aUpdateID\":8,\"aWasOK\":false,\"aErrorMessage\":\"Downloading update file failed!\"")),
                 qPrintable(decoded()));
        QVERIFY(!log().contains(QLatin1String("Activating pending update (8)")));
        QVERIFY(!QFileInfo::exists(addonCurrent()));
        QVERIFY(waitForNoRows(30000));
    }

    // Script, Msi and an absent job type are passed over, and a download limit of -1 stops
    // downloads altogether. In these cases nothing may be confirmed either, not even as failed.
    void offersThatStoreNothing_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("downloadLimit");
        QTest::newRow("script") << "Script" << "0";
        QTest::newRow("absent") << "" << "0";
        QTest::newRow("msi") << "Msi" << "0";
        QTest::newRow("downloads-stopped") << "Install" << "-1";
    }
    void offersThatStoreNothing()
    {
        QFETCH(QString, job);
        QFETCH(QString, downloadLimit);
        set(DOWNLOAD_LIMIT, downloadLimit);
        const quint32 crc = FileDownloader::crc32OfFile(packagePath(QStringLiteral("update.zip")));
        m_server.setScenario(scenario({item(9, packageUrl(QStringLiteral("update.zip")), crc, job)}));
        start();
        // An offer passed over leaves no trace, so the test waits until the downloader has asked a
        // second time.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.decoded().mid(m_decodedOffset).count("GetUpdates") >= 2, 30000);
        QVERIFY2(!decoded().contains(QLatin1String("CommitUpdate")), qPrintable(decoded()));
        QCOMPARE(rowCount(), 0);
    }

    void missingPackageWhileAnUpdaterRuns()
    {
        // The first updater has to own the bus name before the second starts, otherwise the second
        // would become the updater itself and not end.
        start();
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 20000);
        const QString missing = QDir::temp().filePath(QStringLiteral("ovupdater-missing.zip"));
        const ov::test::ProcessResult second = ov::test::runProgram(
                ov::test::helperPath(QStringLiteral("updater_testrun")), {QStringLiteral("-i"), missing}, environment());
        QVERIFY(second.finished);
        // No row, so nothing to hand over: the taken bus name ends it.
        QCOMPARE(second.exitCode, 1);
        QVERIFY(log().contains(missing + QStringLiteral(": File does not exist.")));
        QCOMPARE(rowCount(), 0);
    }

    // State 2 is a row whose installation was under way: started 1 minute ago it counts as lost,
    // 61 minutes ago as too long. State 4 is a failed row, reported with its stored text or, when
    // that is empty, with a default one.
    void rowsFoundAtStart_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("startedMinutesAgo");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("reported");
        QTest::newRow("lost-installation") << 2 << 1 << "" << "Updater terminated during installation!";
        QTest::newRow("too-long") << 2 << 61 << "" << "Installing update took too long!";
        QTest::newRow("failed-without-text") << 4 << 0 << "" << "Error occured.";
        QTest::newRow("failed-with-text") << 4 << 0 << "boom" << "boom";
    }
    void rowsFoundAtStart()
    {
        QFETCH(int, state);
        QFETCH(int, startedMinutesAgo);
        QFETCH(QString, lastError);
        QFETCH(QString, reported);
        {
            // The block ends the life of the query before closeCheck() removes its connection.
            createTable();
            QSqlQuery query(QSqlDatabase::database(QStringLiteral("check")));
            query.prepare(QStringLiteral("INSERT INTO updates (id, filename, jobtypenr, installdate, doreboot, state, "
                                         "lasterror, started) VALUES (11, '', 0, '2020-01-01', 1, ?, ?, ?)"));
            query.addBindValue(state);
            query.addBindValue(lastError);
            query.addBindValue(QDateTime::currentDateTime().addSecs(-60 * startedMinutesAgo).toString(
                    QStringLiteral("yyyy-MM-dd hh:mm")));
            QVERIFY(query.exec());
        }
        closeCheck();
        start();
        QVERIFY(waitForCall(QStringLiteral("CommitUpdateInstall")));
        const QString expected = QStringLiteral("\"aUpdateID\":11,\"aWasOK\":false,\"aErrorMessage\":\"%1\"").arg(reported);
        QVERIFY2(decoded().contains(expected), qPrintable(decoded()));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 0, 10000);
        // doreboot on a failed row: one reboot after the confirmation (the
        // runner's standard output goes into the program's log).
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QLatin1String("machine: reboot")), qPrintable(log()), 10000);
        // Stopped first, so that no further reboot can be logged after the count.
        stopUpdater();
        QCOMPARE(log().count(QLatin1String("machine: reboot")), 1);
    }

    void serverAwayKeepsFinishedRows_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online-box") << false;
        QTest::newRow("offline-player") << true;
    }
    void serverAwayKeepsFinishedRows()
    {
        QFETCH(bool, offline);
        set(OFFLINE_PLAYER, offline ? QStringLiteral("true") : QStringLiteral("false"));
        m_server.setScenario(scenario({}, false));
        const QString file = QDir::temp().filePath(QStringLiteral("ovupdater-away-%1.zip").arg(QCoreApplication::applicationPid()));
        QVERIFY(writePackage(file, QByteArrayLiteral("broken")));
        // A zip needs at least its 22-byte end record, so ten bytes make the installation fail and
        // leave a finished row to confirm.
        QFile(file).resize(10);
        QProcess *updater = start({QStringLiteral("-i"), file});
        // The cut package fails; without the server the row stays unless the box may run offline.
        QTRY_VERIFY_WITH_TIMEOUT(log().count(QLatin1String("Unable to connect to the server.")) >= (offline ? 1 : 2), 30000);
        // Offline, one failed try is enough for the row and its package to go. Online, the wait
        // above saw a second failed try, which proves that the first did not drop the row.
        if (offline) {
            QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 0, 10000);
            QVERIFY(!QFileInfo::exists(file));
        } else {
            QCOMPARE(rowCount(), 1);
            QVERIFY(QFileInfo::exists(file));
            QFile::remove(file);
        }
        QVERIFY(updater->state() == QProcess::Running);
    }

    // Both helpers run at the same time, so two hand-overs happen close together and both rows
    // must be kept. Exit code 0 tells a hand-over from the refused second instance in
    // missingPackageWhileAnUpdaterRuns(), which ends with 1.
    void handOverToRunningUpdater()
    {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 20000);
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("one.zip"));
        const QString second = dir.filePath(QStringLiteral("two.zip"));
        QVERIFY(writePackage(first, "1"));
        QVERIFY(writePackage(second, "2"));
        QProcess one;
        QProcess two;
        one.setProcessEnvironment(environment());
        two.setProcessEnvironment(environment());
        one.start(ov::test::helperPath(QStringLiteral("updater_testrun")), {QStringLiteral("-i"), first});
        two.start(ov::test::helperPath(QStringLiteral("updater_testrun")), {QStringLiteral("-i"), second});
        QVERIFY(one.waitForFinished(20000));
        QVERIFY(two.waitForFinished(20000));
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(two.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("Added file '%1' to already running updater. Terminating.").arg(first)));
        QVERIFY(log().contains(QStringLiteral("Added file '%1' to already running updater. Terminating.").arg(second)));
        QTRY_VERIFY_WITH_TIMEOUT(decoded().count(QLatin1String("CommitUpdateInstall")) >= 2, 30000);
        QCOMPARE(decoded().count(QLatin1String("\"aWasOK\":true")), 2);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 0, 10000);
        QVERIFY(QFileInfo::exists(addonCurrent()));
    }

    // An installation given up on still runs a step without stop checks
    // (here its bootstrapper, which waits for the test, or ends with the
    // test's folder): the next package waits for it to end.
    void givenUpInstallationHoldsTheNextOne()
    {
        QTemporaryDir dir;
        const QString release = dir.filePath(QStringLiteral("release"));
        PackageBuilder slow;
        slow.addFile(QStringLiteral("C/a"), "a");
        slow.addFile(QStringLiteral("B/wait.sh"),
                     "#!/bin/sh\nwhile [ ! -e \"$1\" ] && [ -d \"${1%/*}\" ]; do sleep 0.1; done\nexit 1\n", 0755);
        slow.setManifest(
            PackageBuilder::manifestFor({QJsonObject{{QStringLiteral("Type"), QStringLiteral("Addon")},
                                                     {QStringLiteral("Name"), QStringLiteral("A")},
                                                     {QStringLiteral("Version"), QStringLiteral("2")},
                                                     {QStringLiteral("Content"), QStringLiteral("C")},
                                                     {QStringLiteral("RequiresTool"), QStringLiteral("T")}},
                                         QJsonObject{{QStringLiteral("Type"), QStringLiteral("Bootstrapper")},
                                                     {QStringLiteral("Version"), QStringLiteral("1")},
                                                     {QStringLiteral("Content"), QStringLiteral("B")},
                                                     {QStringLiteral("Program"), QStringLiteral("wait.sh")},
                                                     {QStringLiteral("Args"), QJsonArray{release}}}}));
        const QString first = dir.filePath(QStringLiteral("slow.zip"));
        const QString second = dir.filePath(QStringLiteral("next.zip"));
        QVERIFY(slow.writeZip(first));
        QVERIFY(writePackage(second));
        // Every installation counts as too long at the apply run after its
        // start, which leaves its bootstrapper seconds to start.
        m_installLimit = QStringLiteral("-1");
        set(I_UPDATE_APPLY, QStringLiteral("3"));
        start({QStringLiteral("-i"), first});
        // Declared after dir, so destroyed before it: the release file is made while the folder
        // still exists, and the script ends even when a check fails.
        auto releaseAtEnd = qScopeGuard([&release] { QFile(release).open(QIODevice::WriteOnly); });
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QLatin1String("Stopping running update - Update took too long!")),
                                  qPrintable(log()), 30000);
        // The bootstrapper must have started before the update was given up, otherwise there would
        // be no running step to hold the next package.
        const int bootstrapper = log().indexOf(QLatin1String("Starting bootstrapper: "));
        QVERIFY2(bootstrapper >= 0
                     && bootstrapper < log().indexOf(QLatin1String("Stopping running update - Update took too long!")),
                 qPrintable(log()));
        const ov::test::ProcessResult handOver = ov::test::runProgram(
            ov::test::helperPath(QStringLiteral("updater_testrun")), {QStringLiteral("-i"), second}, environment());
        QVERIFY(handOver.finished);
        QCOMPARE(handOver.exitCode, 0);

        // Apply runs pass while the first still runs; none starts the next.
        const int checks = log().count(QLatin1String("Checking for updates to install ..."));
        // The count was taken after the hand-over had ended, so the second package's row was there
        // for these runs: with 5 counted, the wait is for 8.
        QTRY_VERIFY_WITH_TIMEOUT(log().count(QLatin1String("Checking for updates to install ...")) >= checks + 3,
                                 60000);
        const QString activated = QStringLiteral("): '%1'.").arg(second);
        QVERIFY2(!log().contains(activated), qPrintable(log()));
        QCOMPARE(log().count(QLatin1String("Stopping running update - Update took too long!")), 1);

        // Once it has ended, the next one is installed.
        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains(activated), qPrintable(log()), 30000);
        // The first package has to report its failure before the second is activated, which shows
        // that the two did not overlap.
        QVERIFY(log().indexOf(QLatin1String("Cannot continue bootstrapped update")) < log().indexOf(activated));
    }

    // A row of the update table that names a package the updater did not
    // check, or one changed since: refused right before the installation
    // (the table lies in the database folder, which the tools' group may
    // write).
    void uncheckedPackagesAreNotInstalled_data()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("outside the package folder") << QStringLiteral("outside");
        QTest::newRow("in the folder without its record") << QStringLiteral("unrecorded");
        QTest::newRow("changed after its record") << QStringLiteral("changed");
    }
    void uncheckedPackagesAreNotInstalled()
    {
        QFETCH(QString, package);
        QTemporaryDir dir;
        const QString folder = QString::fromStdString(paths::getUpdatesDir()) + QStringLiteral("ovUpdater");
        QVERIFY(QDir().mkpath(folder));
        // With write access for others packagesFolder() would replace the folder, and the planted
        // package with it; the row would then fail for another reason.
        QVERIFY(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString file = package == QLatin1String("outside") ? dir.filePath(QStringLiteral("41-update.zip"))
                                                                 : folder + QStringLiteral("/41-update.zip");
        QVERIFY(writePackage(file));
        // Of the two cases inside the folder, one has no .sha256 file at all and this one has a
        // well-formed record that does not fit the package.
        if (package == QLatin1String("changed")) {
            // The record of what was checked: the SHA-256 of other content.
            QFile record(file + QStringLiteral(".sha256"));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex() + '\n');
        }
        {
            createTable();
            QSqlQuery query(QSqlDatabase::database(QStringLiteral("check")));
            // State 1, a past date and an all-day window make the row due at once, as if its
            // package had been downloaded and checked.
            query.prepare(QStringLiteral("INSERT INTO updates (id, filename, jobtypenr, installdate, installtimefrom, "
                                         "installtimeto, doreboot, state) VALUES (41, ?, 0, '2020-01-01', '00:00', "
                                         "'00:00', 0, 1)"));
            query.addBindValue(file);
            QVERIFY(query.exec());
        }
        closeCheck();
        start();
        QVERIFY(waitForCall(QStringLiteral("CommitUpdateInstall")));
        QVERIFY2(decoded().contains(QLatin1String("\"aUpdateID\":41,\"aWasOK\":false,\"aErrorMessage\":\"The package "
                                                  "could not be verified before its installation!\"")),
                 qPrintable(decoded()));
        QVERIFY(!QFileInfo::exists(addonCurrent()));
        // A file outside the folder is not the updater's to remove.
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 0, 10000);
        QCOMPARE(QFileInfo::exists(file), package == QLatin1String("outside"));
    }

    // One row is expected to install, the others to be refused. In the last one the signature
    // itself is right, so the refusal comes from the key's mode alone.
    void signedPackages_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("keyMode");
        QTest::addColumn<bool>("installed");
        QTest::newRow("matching") << "good" << 0644 << true;
        QTest::newRow("other-content") << "bad" << 0644 << false;
        QTest::newRow("missing") << "none" << 0644 << false;
        QTest::newRow("key-writable-by-others") << "good" << 0666 << false;
    }
    void signedPackages()
    {
        QFETCH(QString, signature);
        QFETCH(int, keyMode);
        QFETCH(bool, installed);
        QTemporaryDir keys;
        const QString priv = keys.filePath(QStringLiteral("priv.pem"));
        int code = -1;
        QVERIFY(makeSigningKey(priv, QStringLiteral("RSA"), QStringLiteral("rsa_keygen_bits:2048")));
        // Sets mode 0644 explicitly, so the result does not hang on the umask under which openssl
        // wrote the key.
        QVERIFY(QFile::setPermissions(keyFile(), QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther)));
        // In Qt's flags each hex digit is one class (owner, user, group, other) and 6 is read and
        // write, so 0x6666 gives file mode 0666; keyState() then finds the write bits of group and
        // others.
        if (keyMode == 0666)
            QVERIFY(QFile::setPermissions(keyFile(), QFileDevice::Permissions(0x6666)));

        const QString name = QStringLiteral("signed-%1.zip").arg(QString::fromLatin1(QTest::currentDataTag()));
        const QString package = packagePath(name);
        QVERIFY(writePackage(package));
        const QString sig = package + QStringLiteral(".sig");
        QFile::remove(sig);
        if (signature != QLatin1String("none")) {
            // A bad signature is a real one, made with the right key over other content, so it
            // fails in the comparison and not because it cannot be parsed.
            const QString signedFile = signature == QLatin1String("good") ? package : keys.filePath(QStringLiteral("other"));
            if (signature != QLatin1String("good")) {
                QFile other(signedFile);
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.write("other content");
            }
            openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), priv,
                     QStringLiteral("-out"), sig, signedFile}, &code);
            QCOMPARE(code, 0);
            // What openssl itself says of the pair the updater is given.
            const QByteArray verdict = openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                                                keyFile(), QStringLiteral("-signature"), sig, package});
            // Checks the test's own material with openssl, so a failure further down points at the
            // updater.
            QCOMPARE(verdict.contains("Verified OK"), signature == QLatin1String("good"));
        }

        const quint32 crc = FileDownloader::crc32OfFile(package);
        m_server.setScenario(scenario({item(31, packageUrl(name), crc)}));
        start();
        QVERIFY(waitForCall(QStringLiteral("CommitUpdateInstall")));
        m_server.setScenario(scenario({}));
        const QString install = decoded().mid(decoded().indexOf(QLatin1String("CommitUpdateInstall")));
        QCOMPARE(install.contains(QLatin1String("\"aUpdateID\":31,\"aWasOK\":true")), installed);
        QCOMPARE(QFileInfo::exists(addonCurrent()), installed);
        stopUpdater();
        QFile::remove(keyFile());
    }

    void commandLinePackageNeedsItsSignature_data()
    {
        QTest::addColumn<bool>("hasSignature");
        QTest::newRow("signed") << true;
        QTest::newRow("unsigned") << false;
    }
    // Uses an elliptic-curve key where signedPackages() uses RSA, so both kinds pass through the
    // same check. No updater runs yet, so the process started here takes the package itself, and
    // it looks for the signature next to the package under the added suffix .sig.
    void commandLinePackageNeedsItsSignature()
    {
        QFETCH(bool, hasSignature);
        QTemporaryDir dir;
        const QString priv = dir.filePath(QStringLiteral("priv.pem"));
        int code = -1;
        QVERIFY(makeSigningKey(priv, QStringLiteral("EC"), QStringLiteral("ec_paramgen_curve:P-256")));
        const QString package = dir.filePath(QStringLiteral("local.zip"));
        QVERIFY(writePackage(package));
        if (hasSignature) {
            openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), priv,
                     QStringLiteral("-out"), package + QStringLiteral(".sig"), package}, &code);
            QCOMPARE(code, 0);
        }
        start({QStringLiteral("-i"), package});
        QVERIFY(waitForCall(QStringLiteral("CommitUpdateInstall")));
        QCOMPARE(decoded().contains(QLatin1String("\"aWasOK\":true")), hasSignature);
        QCOMPARE(QFileInfo::exists(addonCurrent()), hasSignature);
        stopUpdater();
        QFile::remove(keyFile());
    }

    void reofferCancelAndSharedNames()
    {
        // No install-and-confirm runs: the rows stay as the downloads leave them.
        set(I_UPDATE_APPLY, QStringLiteral("0"));
        // Row 41 is already in state 2 when the server offers it again: it must be neither
        // downloaded nor set back.
        insertRow(41, 2);
        // A cancelled update goes with its file.
        const QString folder = QString::fromStdString(paths::getUpdatesDir()) + QStringLiteral("ovUpdater/");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(writePackage(folder + QStringLiteral("44-update.zip")));
        insertRow(44, 1, folder + QStringLiteral("44-update.zip"));
        closeCheck();
        QVERIFY(writePackage(m_server.filesDir() + QStringLiteral("/other/update.zip"), "other"));
        const quint32 crc = FileDownloader::crc32OfFile(packagePath(QStringLiteral("update.zip")));
        const quint32 otherCrc = FileDownloader::crc32OfFile(m_server.filesDir() + QStringLiteral("/other/update.zip"));
        // Item 43 comes last, so its confirmed transfer ends the wait for the whole offer. Items
        // 42 and 43 have different URLs and content but the same file name update.zip; the ids in
        // front keep them apart on disk as 42-update.zip and 43-update.zip.
        m_server.setScenario(scenario({item(44, QString(), 0, QStringLiteral("Cancel")),
                                       item(41, packageUrl(QStringLiteral("update.zip")), crc),
                                       item(42, packageUrl(QStringLiteral("update.zip")), crc),
                                       item(43, m_server.tlsUrl() + QStringLiteral("/files/other/update.zip"), otherCrc)}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(decoded().contains(QLatin1String("\"aUpdateID\":43,\"aWasOK\":true")), 30000);
        QVERIFY(decoded().contains(QLatin1String("\"aUpdateID\":42,\"aWasOK\":true")));
        QVERIFY(!decoded().contains(QLatin1String("\"aUpdateID\":41,")));
        stopUpdater();
        // Called for its side effect: closeCheck() removed the connection that rowState() looks
        // up, and rowCount() makes and opens it again.
        rowCount();
        QCOMPARE(rowState(41), 2);
        QCOMPARE(rowState(42), 1);
        QCOMPARE(rowState(43), 1);
        QCOMPARE(rowState(44), -1);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("44-update.zip")));
        QCOMPARE(FileDownloader::crc32OfFile(folder + QStringLiteral("42-update.zip")), crc);
        QCOMPARE(FileDownloader::crc32OfFile(folder + QStringLiteral("43-update.zip")), otherCrc);
    }

    // A box without a usable id is not treated as an error and ends with 0, while an unset server
    // ends with 1.
    void refusalsAtStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("box-init") << "BOXID" << "init" << 0;
        QTest::newRow("box-empty") << "BOXID" << "" << 0;
        QTest::newRow("server-unset") << "SERVER" << "0.0.0.0" << 1;
    }
    void refusalsAtStart()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, exitCode);
        set(key, value);
        QProcess *updater = start();
        QVERIFY(updater->waitForFinished(15000));
        QCOMPARE(updater->exitCode(), exitCode);
        // The refusal comes before the update database is made. rowCount() must not be used ahead
        // of this check, since opening the connection could create the file.
        QVERIFY(!QFileInfo::exists(databaseFile()));
    }

    void stopDuringStalledDownload()
    {
        // Accepts connections and never answers, so the download hangs after it has connected. The
        // sockets are taken in by the lambda while the wait below handles events.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held.append(silent.nextPendingConnection()); });
        set(HTTPS, QStringLiteral("false"));
        set(SERVER, m_server.hostAndPort());
        set(ALLOW_UNVERIFIED_UPDATES, QStringLiteral("true"));
        // The CRC is arbitrary: the download does not finish, so it is not compared.
        m_server.setScenario(scenario(
                {item(12, QStringLiteral("http://127.0.0.1:%1/update.zip").arg(silent.serverPort()), 1234)}));
        QProcess *updater = start();
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 30000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(updater->processId()), SIGTERM);
        // Leaves 5 s for the exit but asks for less than 3 s, so a slow stop and a hanging one
        // fail at different checks.
        QVERIFY(updater->waitForFinished(5000));
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(updater->exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater->exitCode(), 0);
        const QByteArray errors = updater->readAllStandardError();
        // Qt prints this text when a QThread object is destroyed while its thread still runs; its
        // absence shows that the threads were ended first.
        QVERIFY2(!errors.contains("Destroyed while thread"), errors.constData());
        QVERIFY(!log().contains(QLatin1String("Destroyed while thread")));
        QVERIFY(!decoded().contains(QLatin1String("CommitUpdateTransfer")));
    }
};

OV_TEST_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"

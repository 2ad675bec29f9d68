#include "base/paths.h"
#include "bus/userpasswordhelper.h"
#include "core/serverconfig.h"
#include "init/webinithandler.h"
#include "netclient/catrust.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/privatebus.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>

using ov::test::RawHttpAnswer;

namespace {

// The result word is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
QByteArray initAnswer(const QByteArray &result)
{
    return "{\"mode\":\"soap\",\"results\":{\"InitBoxWithResult\":{\"InitBoxWithResultResult\":{\"Result\":\"" + result
        + "\"}}}}";
}

// Every message of the process while a test runs, to look for secrets.
QMutex s_logMutex;
// Guarded by s_logMutex, since messages may arrive from more than one thread.
QString s_log;
// Set when captureMessage is installed; captureMessage calls it without a null check, and
// cleanupTestCase puts it back.
QtMessageHandler s_previous = nullptr;

// The lock covers only the append and is released before the previous handler runs, so a message
// logged from inside that handler cannot deadlock on the mutex.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&s_logMutex);
        s_log += QString::fromLatin1(context.category) + QLatin1Char(' ') + message + QLatin1Char('\n');
    }
    s_previous(type, context, message);
}

// The stored value of a setting as another program would read it.
QString storedValue(const QString &key)
{
    // The probe has its own named connection, so it reads what is in the database file and not
    // what ServerConfig holds in memory. A failed open, a failed query and a missing row all give
    // an empty string.
    const QString connection = QStringLiteral("probe");
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("config")));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT value FROM settings WHERE key = :key"));
            query.bindValue(QStringLiteral(":key"), key);
            if (query.exec() && query.next())
                value = query.value(0).toString();
        }
    }
    // The database and query objects had to go out of scope first: Qt warns about a connection
    // that is still in use when it is removed, and the name is needed again by the next call.
    QSqlDatabase::removeDatabase(connection);
    return value;
}

} // namespace

// POST "/init" behind a real dispatcher on loopback against the
// content-server stand-in; the reboot is recorded by a systemctl first on
// PATH that writes its arguments to a file.
class TestWebInitHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void refusedRequests_data();
    void refusedRequests();
    void serverRefusals_data();
    void serverRefusals();
    void storesTheTicket_data();
    void storesTheTicket();
    void rebootFollowsTheAnswer();
    void rebootDelayFileHoldsItBack();
    void failedSaveStillReboots();
    void passwordsStayOutOfTheLog();
    void userPasswordIsNeverSet();

private:
    RawHttpAnswer post(const QByteArray &body, const QByteArray &path = QByteArrayLiteral("/init"),
                       const QByteArray &method = QByteArrayLiteral("POST"));
    QByteArray ticket(const QString &server, bool https = false, const QString &proxy = QString());
    QStringList reboots() const;
    void waitPastTheRebootTimer();

    // Members are destroyed in reverse order, so the bus outlives the server, the programs and the
    // listener.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    std::unique_ptr<FakePrograms> m_programs;
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestWebInitHandler::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(m_server.start());
    // The https row of storesTheTicket depends on this, because init() sets IGNORE_SSL_ERRORS to
    // false.
    QVERIFY(CaTrust::addCaFileForTesting(m_server.caFile()));
    m_programs = std::make_unique<FakePrograms>();
    // Each call appends its arguments as one line, so "systemctl reboot" leaves the line "reboot",
    // which is what reboots() returns.
    QVERIFY(m_programs->add(QStringLiteral("systemctl"),
                            QStringLiteral("echo \"$*\" >> \"%1\"").arg(m_programs->path(QStringLiteral("calls.log")))));
    // Debug output is switched on so that passwordsStayOutOfTheLog searches those messages too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    s_previous = qInstallMessageHandler(captureMessage);

    m_listener = std::make_unique<ov::test::LoopbackListener>(new WebInitHandler);
    QVERIFY(m_listener->isListening());
}

void TestWebInitHandler::cleanupTestCase()
{
    // The listener goes before the message handler is restored, so whatever it logs while closing
    // still passes through captureMessage.
    m_listener.reset();
    qInstallMessageHandler(s_previous);
}

void TestWebInitHandler::init()
{
    // No reboot is the default here; a test that wants one unsets the variable before it posts.
    qputenv("OV_NO_REBOOT", "1");
    // The log of calls only grows, so without this a reboot recorded by an earlier test would show
    // up in reboots().
    QFile::remove(m_programs->path(QStringLiteral("calls.log")));
    QFile::remove(QString::fromStdString(paths::getRebootDelayFile()));
    ServerConfig *config = ServerConfig::instance();
    // "init" and "before.example" are markers: a test that finds them afterwards knows that the
    // ticket's values were not taken over.
    config->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("init"));
    config->setLocalValue(QStringLiteral("SERVER"), QStringLiteral("before.example"));
    config->setLocalValue(QStringLiteral("PROXY"), QString());
    config->setLocalValue(QStringLiteral("HTTPS"), false);
    config->setLocalValue(QStringLiteral("IGNORE_SSL_ERRORS"), false);
}

RawHttpAnswer TestWebInitHandler::post(const QByteArray &body, const QByteArray &path, const QByteArray &method)
{
    return ov::test::rawHttp(QHostAddress::LocalHost, m_listener->port(), method, path,
                             {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, body);
}

// Only the server, the scheme and the proxy vary. The box id has a space and a slash, so it also
// shows that the text survives the way to the server and into the database. The two passwords are
// distinctive strings that passwordsStayOutOfTheLog looks for; change them in both places.
QByteArray TestWebInitHandler::ticket(const QString &server, bool https, const QString &proxy)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("server"), server},
                                     {QStringLiteral("boxId"), QStringLiteral("Box 7/A")},
                                     {QStringLiteral("useHttps"), https},
                                     {QStringLiteral("userPass"), QStringLiteral("user-secret-1")},
                                     {QStringLiteral("proxy"), proxy},
                                     {QStringLiteral("proxyUser"), QStringLiteral("pu")},
                                     {QStringLiteral("proxyPass"), QStringLiteral("proxy-secret-2")}})
        .toJson(QJsonDocument::Compact);
}

QStringList TestWebInitHandler::reboots() const
{
    QFile file(m_programs->path(QStringLiteral("calls.log")));
    // The file appears with the first systemctl call, so failing to open it counts as no reboot.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The handler's timer was started before this one and runs on the same
// thread with an earlier deadline: once this one fires, the reboot would
// have been recorded.
void TestWebInitHandler::waitPastTheRebootTimer()
{
    QTimer marker;
    marker.setSingleShot(true);
    QSignalSpy fired(&marker, &QTimer::timeout);
    // QTimer's default coarse type may be off by 5 percent, here 265 ms, so the marker can fire as
    // early as 5035 ms. The handler's delay has to stay below that for the wait to prove anything.
    marker.start(5300);
    QVERIFY(fired.wait(10000));
}

void TestWebInitHandler::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray good = R"({"boxId":"b"})";
    // Compare with "empty body" below: both send nothing, yet GET gets the general reason and POST
    // the parser's, so the method is judged before a parse error is reported.
    QTest::newRow("GET") << QByteArray("GET") << QByteArray("/init") << QByteArray() << 500
                         << QByteArray("Cannot continue initialization");
    QTest::newRow("trailing slash") << QByteArray("POST") << QByteArray("/init/") << good << 404
                                    << QByteArray("File not found");
    QTest::newRow("longer path") << QByteArray("POST") << QByteArray("/initx") << good << 404
                                 << QByteArray("File not found");
    QTest::newRow("array") << QByteArray("POST") << QByteArray("/init") << QByteArray(R"(["boxId"])") << 500
                           << QByteArray("Cannot continue initialization");
    // Proxy fields do not count as keys of a ticket, whereas a box id by itself gets past this
    // test in the next row.
    QTest::newRow("none of the keys") << QByteArray("POST") << QByteArray("/init")
                                      << QByteArray(R"({"proxy":"p:1","proxyPass":"x"})") << 500
                                      << QByteArray("Cannot continue initialization");
    // Passes the key test; with no server address the call cannot go out.
    QTest::newRow("box id alone") << QByteArray("POST") << QByteArray("/init") << QByteArray(R"({"boxId":"b"})")
                                  << 500 << QByteArray("Undefined error");
    // The expected reason comes from Qt's own parser on the same bytes, so the row does not depend
    // on the wording of a particular Qt version.
    QJsonParseError error;
    QJsonDocument::fromJson("{\"boxId\":", &error);
    QTest::newRow("malformed") << QByteArray("POST") << QByteArray("/init") << QByteArray("{\"boxId\":") << 500
                               << error.errorString().toUtf8();
    QTest::newRow("empty body") << QByteArray("POST") << QByteArray("/init") << QByteArray() << 500
                                << [] {
                                       QJsonParseError empty;
                                       QJsonDocument::fromJson(QByteArray(), &empty);
                                       return empty.errorString().toUtf8();
                                   }();
}

// None of these reach the server or store anything.
void TestWebInitHandler::refusedRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    // Other tests use the same server, so the count is compared with its value before the request
    // and not with zero.
    const int before = m_server.requestCount();
    const RawHttpAnswer answer = post(body, path, method);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.reason, reason);
    QCOMPARE(answer.body, QByteArray());
    QCOMPARE(m_server.requestCount(), before);
    // Several rows carry the box id "b", so finding "init" shows that it was not taken over.
    QCOMPARE(ServerConfig::instance()->getString(QStringLiteral("BOXID")), QStringLiteral("init"));
}

// Pairs the result word in the server's reply with the reason phrase the client sees; the status
// is 500 for each row.
void TestWebInitHandler::serverRefusals_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("in use") << QByteArray("WrongStatusNR") << QByteArray("Box ID already in use");
    QTest::newRow("unknown box") << QByteArray("LoadBoxIdFailed") << QByteArray("Box ID does not exist");
    QTest::newRow("error") << QByteArray("Error") << QByteArray("General error");
    QTest::newRow("signature") << QByteArray("RegisterSignatureFailed") << QByteArray("Register signature failed");
    QTest::newRow("undefined") << QByteArray("Undefined") << QByteArray("Undefined error");
}

void TestWebInitHandler::serverRefusals()
{
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, reason);
    qunsetenv("OV_NO_REBOOT");
    m_server.setScenario(initAnswer(result));
    // Taken before the request because init() sets local values, and the test does not rely on
    // these having reached the database. Only a change made by the refused ticket would make the
    // two differ.
    const QString storedBefore = storedValue(QStringLiteral("BOXID"));
    const RawHttpAnswer answer = post(ticket(m_server.hostAndPort()));
    QCOMPARE(answer.status, 500);
    QCOMPARE(answer.reason, reason);
    ServerConfig *config = ServerConfig::instance();
    QCOMPARE(config->getString(QStringLiteral("BOXID")), QStringLiteral("init"));
    QCOMPARE(config->getString(QStringLiteral("SERVER")), QStringLiteral("before.example"));
    QCOMPARE(storedValue(QStringLiteral("BOXID")), storedBefore);
}

void TestWebInitHandler::storesTheTicket_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https over the test CA") << true;
}

// The proxy "h:x" has no port: the call goes straight to the server, and
// the text is stored as it came.
void TestWebInitHandler::storesTheTicket()
{
    QFETCH(bool, https);
    m_server.setScenario(initAnswer("Ok"));
    const QString server = https ? m_server.tlsHostAndPort() : m_server.hostAndPort();
    // Both record lists carry over from earlier tests, so the sizes before the call are the
    // baseline.
    const int proxied = m_server.proxyRecords().size();
    const int tls = m_server.tlsRecords().size();
    const RawHttpAnswer answer = post(ticket(server, https, QStringLiteral("h:x")));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray());
    const QJsonObject call = m_server.requestRecords().last();
    QCOMPARE(call.value(QLatin1String("path")).toString(), QStringLiteral("/kw5/WebServices/HE/Headend.asmx"));
    QVERIFY(call.value(QLatin1String("body")).toString().contains(QLatin1String("Box 7/A")));
    QCOMPARE(m_server.proxyRecords().size(), proxied);
    // Works in both directions: the https row needs at least one new TLS record, and the http row
    // must add none.
    QCOMPARE(m_server.tlsRecords().size() > tls, https);
    QCOMPARE(storedValue(QStringLiteral("BOXID")), QStringLiteral("Box 7/A"));
    QCOMPARE(storedValue(QStringLiteral("SERVER")), server);
    // The database gives text, and QVariant turns an empty string, "0" and "false" into false and
    // other text into true, so the check accepts either spelling.
    QCOMPARE(QVariant(storedValue(QStringLiteral("HTTPS"))).toBool(), https);
    QCOMPARE(storedValue(QStringLiteral("PROXY")), QStringLiteral("h:x"));
    QCOMPARE(storedValue(QStringLiteral("PROXY_USER")), QStringLiteral("pu"));
    // Read through ServerConfig, unlike the rows above, so this says nothing about the form in
    // which the password is stored.
    QCOMPARE(ServerConfig::instance()->getString(QStringLiteral("PROXY_PASS")), QStringLiteral("proxy-secret-2"));
    QVERIFY(reboots().isEmpty());
}

void TestWebInitHandler::rebootFollowsTheAnswer()
{
    qunsetenv("OV_NO_REBOOT");
    m_server.setScenario(initAnswer("Ok"));
    const RawHttpAnswer answer = post(ticket(m_server.hostAndPort()));
    // Starts only once the answer is here, so it measures slightly less than the handler's full
    // delay; the 4000 ms limit below leaves room for that.
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    QCOMPARE(answer.status, 200);
    QVERIFY(reboots().isEmpty());
    // Polls while running the event loop, so timers of this thread can fire during the wait.
    // Exactly one line is expected, so a second recorded call would not match.
    QTRY_COMPARE_WITH_TIMEOUT(reboots(), QStringList{QStringLiteral("reboot")}, 10000);
    // The timer started before the answer was sent.
    QVERIFY2(sinceAnswer.elapsed() >= 4000, qPrintable(QString::number(sinceAnswer.elapsed())));
}

void TestWebInitHandler::rebootDelayFileHoldsItBack()
{
    qunsetenv("OV_NO_REBOOT");
    QFile delay(QString::fromStdString(paths::getRebootDelayFile()));
    // The folder may not exist yet, and QFile does not create it.
    QVERIFY(QDir().mkpath(QFileInfo(delay).absolutePath()));
    QVERIFY(delay.open(QIODevice::WriteOnly));
    // One hour ahead in local time, far beyond the wait below, so the delay cannot run out during
    // the test.
    delay.write(QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toUtf8());
    // Closing flushes the text to disk before the request can lead to the file being read.
    delay.close();
    m_server.setScenario(initAnswer("Ok"));
    QCOMPARE(post(ticket(m_server.hostAndPort())).status, 200);
    // That nothing happens can only be shown by waiting until the reboot would have been due.
    waitPastTheRebootTimer();
    QVERIFY(reboots().isEmpty());
}

// The fallback file that every save also writes is a folder here, so the
// save fails although the database took the values.
void TestWebInitHandler::failedSaveStillReboots()
{
    qunsetenv("OV_NO_REBOOT");
    const QString fallback = ServerConfig::instance()->fallbackPath();
    const QString saved = fallback + QStringLiteral(".saved");
    // QFile::rename refuses to overwrite, so a copy left by an interrupted run would make the next
    // step fail.
    QFile::remove(saved);
    QVERIFY(!QFile::exists(fallback) || QFile::rename(fallback, saved));
    QVERIFY(QDir().mkpath(fallback));
    m_server.setScenario(initAnswer("Ok"));
    const RawHttpAnswer answer = post(ticket(m_server.hostAndPort()));
    // The folder is removed and the file put back before the answer is checked: a failing QCOMPARE
    // returns at once and would leave the folder in place for later tests.
    QVERIFY(QDir(fallback).removeRecursively());
    if (QFile::exists(saved))
        QVERIFY(QFile::rename(saved, fallback));
    QCOMPARE(answer.status, 500);
    QCOMPARE(answer.reason, QByteArray("Could not save data. Please retry after a reboot."));
    // The client is told to retry after a reboot, so the reboot has to come despite the 500.
    QTRY_COMPARE_WITH_TIMEOUT(reboots(), QStringList{QStringLiteral("reboot")}, 10000);
}

void TestWebInitHandler::passwordsStayOutOfTheLog()
{
    {
        // The lock must end with this block. captureMessage takes the same non-recursive mutex, so
        // holding it during the requests would block whoever logs.
        QMutexLocker locker(&s_logMutex);
        s_log.clear();
    }
    m_server.setScenario(initAnswer("Ok"));
    // The server doubles as its own proxy here, so the proxy has a usable port, unlike "h:x", and
    // the proxy login belongs to a working setup.
    QCOMPARE(post(ticket(m_server.hostAndPort(), false, m_server.hostAndPort())).status, 200);
    // The second round goes through the refusal, so messages logged on that path are searched as
    // well.
    m_server.setScenario(initAnswer("Error"));
    QCOMPARE(post(ticket(m_server.hostAndPort())).status, 500);
    QMutexLocker locker(&s_logMutex);
    // Without this, an empty log from a capture that no longer works would pass the two checks
    // below.
    QVERIFY(!s_log.isEmpty());
    QVERIFY(!s_log.contains(QLatin1String("proxy-secret-2")));
    QVERIFY(!s_log.contains(QLatin1String("user-secret-1")));
}

void TestWebInitHandler::userPasswordIsNeverSet()
{
    QVERIFY(!UserPasswordHelper::setUserPassword(QStringLiteral("secret")));
    ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer::True, m_bus->environment());
    QVERIFY(watchdog.isRunning());
    QVERIFY(!UserPasswordHelper::setUserPassword(QStringLiteral("secret")));
}

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without it
// the meta-object code is missing at link time.
OV_TEST_MAIN(TestWebInitHandler)
#include "tst_webinithandler.moc"

/*
 * Runs SpotAuthCookiePostProcessor over small playlists whose website spots ask for login cookies,
 * with shell scripts acting as the helper addons. A test sets what the script prints, processes
 * the playlist and then looks at the spot's "authcookies" value, the arguments the script wrote
 * down, the log and the notification table. Notifications are stored with a delay, so
 * flushNotifications() has to run before notificationsOf(). Rows of earlier tests stay in the
 * table, which is why the tests use separate siids. The last test goes through AsyncPlaylistReader
 * instead of calling the step itself.
 */
#include "addons/addonmanager.h"
#include "common/addons/tests/addonfixture.h"
#include "corefixture.h"
#include "player/core/asyncplaylistreader.h"
#include "player/core/spotauthcookiepostprocessor.h"
#include "player/core/statsdbwriter.h"
#include "settings/config.h"
#include "stores/anmwriter.h"
#include "testsupport/testmain.h"
#include "threadlog.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QSqlQuery>

#include <cerrno>
#include <signal.h>

using namespace corefixture;
using ov::psdata::Playlist;
using ov::psdata::SpotInstance;

namespace {

// Where the test's helper addons live; each helper keeps what it was called
// with and what it prints in its own version folder.
QString addonBase()
{
    return addonfixture::installRoot() + QStringLiteral("/addons/cookietest");
}

QString helperFolder(const QString &name)
{
    // Must be the folder addonfixture::install() returns: the script takes its paths from there,
    // while the tests find args.txt and output.json through this function.
    return addonBase() + QLatin1Char('/') + name + QStringLiteral("/1.0");
}

// A helper script that appends its arguments (one a line, then "--") to
// args.txt and prints output.json, or with body replaces that behaviour.
void installHelper(const QString &name, const QString &body = QString(),
                   const QString &arguments = QString(), const QString &type = QStringLiteral("Helper"))
{
    // The type decides whether the addon can serve as a cookie helper; unusableHelper() installs
    // one of type "Nop" to see it refused.
    QJsonObject description = addonfixture::description(name, type, QStringLiteral("cookie"), QStringLiteral("helper"));
    if (!arguments.isEmpty())
        description.insert(QStringLiteral("Arguments"), arguments);
    const QString folder = addonfixture::install(addonBase(), name, description);
    // arg() fills the folder into both %1 of the default body and leaves printf's %s alone. A body
    // passed in is used as it is, so its paths must already be filled in, as hungHelperIsKilled()
    // does.
    const QString script = QStringLiteral("#!/bin/sh\n")
                           + (body.isEmpty() ? QStringLiteral("printf '%s\\n' \"$@\" -- >> '%1/args.txt'\n"
                                                              "cat '%1/output.json'\n")
                                                   .arg(folder)
                                             : body);
    writeFile(folder + QStringLiteral("/helper"), script.toUtf8());
    // The script can only be started with its execute bits set. unusableHelper() takes them from
    // one helper again to test that case.
    QFile::setPermissions(folder + QStringLiteral("/helper"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                                  | QFileDevice::ExeOther);
    // Comes last, when the description and the script are both in place for the addon manager to
    // find.
    AddonManager::instance()->loadAddons(addonBase() + QLatin1Char('/') + name);
}

// Takes effect with the next run, because the script reads the file each time it is called. The
// helper need not be installed or loaded again.
void setOutput(const QString &helper, const QByteArray &json)
{
    writeFile(helperFolder(helper) + QStringLiteral("/output.json"), json);
}

// The argument lists of the helper's runs.
QList<QStringList> runsOf(const QString &helper)
{
    // Reads back what the default script wrote. The lines "--file", "/x/site61.xml" and "--"
    // become one run with two arguments. A missing file means the helper has not run, which gives
    // an empty list and not an error.
    QFile file(helperFolder(helper) + QStringLiteral("/args.txt"));
    QList<QStringList> runs;
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    QStringList current;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Whole lines are compared, so an argument such as "--file" does not end a run. Blank
        // lines, like the one after the last line break, are skipped, so an empty argument would
        // not show up.
        if (line == "--") {
            runs.append(current);
            current.clear();
        } else if (!line.isEmpty()) {
            current.append(QString::fromUtf8(line));
        }
    }
    return runs;
}

// The spot file of a website spot.
QByteArray websiteXml(const QString &authentication)
{
    // The authentication part is put in as raw XML and not escaped, so callers can pass elements,
    // leave some out or pass none.
    return QStringLiteral("<?xml version=\"1.0\"?><spot><data><website><url>https://portal.test/</url>"
                          "<authentication>%1</authentication></website></data></spot>")
        .arg(authentication)
        .toUtf8();
}

QByteArray cookieAuthentication(const QString &helper)
{
    // The cookieType element carries the name of the helper addon that has to be run.
    return websiteXml(QStringLiteral("<type>Cookie</type><cookieType>%1</cookieType>").arg(helper));
}

// Writes the spot file as well, so the spot can be used in a playlist at once. The spot id is the
// siid plus 500, for example 540 for siid 40, so a mix-up of the two ids shows in the notification
// checks.
Spot websiteSpot(int siid, const QByteArray &spotFile)
{
    Spot spot;
    spot.siid = siid;
    spot.spotId = 500 + siid;
    spot.type = SpotInstance::WebsiteSpot;
    spot.file = QStringLiteral("site%1.xml").arg(siid);
    createMedia({spot.file}, spotFile);
    return spot;
}

QString playlistOf(const QList<Spot> &spots)
{
    // One split with one block and one instance, which is the path spotsOf() takes back through
    // the playlist that was read.
    BlockSpec block;
    Instance instance;
    instance.spots = spots;
    block.instances.append(instance);
    return playlistXml({SplitSpec()}, {{block}});
}

Playlist readPlaylist(const QList<Spot> &spots)
{
    QDomDocument document;
    return Playlist::fromXml(parse(document, playlistOf(spots)));
}

// The spot instances the splits take.
QList<SpotInstance> spotsOf(const Playlist &playlist)
{
    return playlist.programSchemas().first().getBlocks().first().blockInstances().first().spotInstances();
}

// The notification rows of a spot in the order written, as "code:handled"
// (0 open, 1 open but since solved, 2 the solving report).
QStringList notificationsOf(int spotId)
{
    // Puts problems into the returned list instead of failing itself: a failed query must not look
    // like "no notifications", and a row with a wrong severity, table id or file name adds an
    // entry that no test expects.
    QSqlQuery query(AnmWriter::instance()->database());
    query.prepare(QStringLiteral("SELECT eventCode, handled, eventValues, severity, tableId FROM notification "
                                 "WHERE module = 0 AND eventParameter = ? ORDER BY _ID"));
    query.addBindValue(QString::number(spotId));
    QStringList rows;
    if (!query.exec())
        return {QStringLiteral("query failed")};
    while (query.next()) {
        rows << QStringLiteral("%1:%2").arg(query.value(0).toInt()).arg(query.value(1).toInt());
        if (query.value(3).toInt() != 10 || query.value(4).toInt() != spotId
            || !query.value(2).toString().startsWith(QLatin1String("FileName=site")))
            rows << QStringLiteral("bad fields");
    }
    return rows;
}

// Waits until the notification writer has stored everything sent before.
void flushNotifications()
{
    // A new number for each call, so the row of an earlier flush cannot end the wait too soon.
    static int marker = 0;
    AnmMessage message(0, 999, 10);
    message.setEventParameter(QStringLiteral("flush-%1").arg(++marker));
    // Sent after the messages under test and stored after them, so once this row can be read
    // theirs are in the table too. Its event parameter is no spot id, so notificationsOf() does
    // not pick it up.
    StatsDbWriter::instance()->writeAnmMessage(message);
    QSqlQuery query(AnmWriter::instance()->database());
    QTRY_VERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM notification WHERE eventParameter = 'flush-%1'")
                               .arg(marker))
                && query.next() && query.value(0).toInt() == 1);
}

} // namespace

// The tests share the helper "portal", installed once. Its output file is not reset between them,
// so a test that expects it to run calls setOutput() first.
class TestSpotAuthCookiePostProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void helperOutput_data();
    void helperOutput();
    void failureThenSuccessSolvesTheNotification();
    void spotsThatAskForNoCookies_data();
    void spotsThatAskForNoCookies();
    void everyWebsiteSpotRunsItsHelper();
    void unusableHelper_data();
    void unusableHelper();
    void proxyArguments_data();
    void proxyArguments();
    void hungHelperIsKilled();
    void readerDeliversTheCookies();
};

void TestSpotAuthCookiePostProcessor::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    AddonManager::instance();
    // Debug lines too must never carry arguments or cookies.
    QLoggingCategory::setFilterRules(QStringLiteral("file.spotauthcookiepostprocessor.debug=true"));
    installHelper(QStringLiteral("portal"));
}

void TestSpotAuthCookiePostProcessor::cleanup()
{
    // The script appends to this file, so without removing it runsOf() would still return the runs
    // of earlier tests. Qt Test calls cleanup() after each data row too, which lets
    // proxyArguments() expect exactly one run per row.
    QFile::remove(helperFolder(QStringLiteral("portal")) + QStringLiteral("/args.txt"));
    // Emptied again because the local values of the shared Config would otherwise add proxy
    // arguments to the helper calls of later tests.
    for (const char *key : {"PROXY", "PROXY_USER", "PROXY_PASS"})
        Config::instance()->setLocalValue(QLatin1String(key), QString());
    // Undoes the 1500 ms of hungHelperIsKilled(), which could be too short for a slow start of
    // another helper.
    SpotAuthCookiePostProcessor::setHelperTimeoutForTesting(30000);
}

void TestSpotAuthCookiePostProcessor::helperOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("stored");          // whether "authcookies" is set
    QTest::addColumn<QStringList>("names");    // of the stored cookies
    QTest::addColumn<QStringList>("notices");  // rows written for the spot

    // The 7 is no cookie object, yet it keeps its place in the stored list. The empty third name
    // stands for that entry, from which no cookie can be parsed.
    QTest::newRow("two cookies and a stray value")
        << QByteArray(R"([{"Name":"sid","Value":"s3cr3t","Domain":".portal.test","Path":"/app",)"
                      R"("HttpOnly":true,"Secure":true,"Expires":"2030-01-31T12:00:00.000"},)"
                      R"({"Name":"lang","Value":"de","Expires":"next tuesday"}, 7])")
        << true << QStringList{QStringLiteral("sid"), QStringLiteral("lang"), QString()} << QStringList();
    // An empty array is a valid answer: the value is set, though to an empty list, and no
    // notification is written.
    QTest::newRow("empty array") << QByteArray("[]") << true << QStringList{} << QStringList();
    // Valid JSON of the wrong kind is treated like text that is no JSON: nothing is stored and one
    // open notification with code 9 is written.
    QTest::newRow("object") << QByteArray("{}") << false << QStringList() << QStringList{QStringLiteral("9:0")};
    QTest::newRow("no JSON") << QByteArray("Login failed") << false << QStringList()
                             << QStringList{QStringLiteral("9:0")};
}

void TestSpotAuthCookiePostProcessor::helperOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, stored);
    QFETCH(QStringList, names);
    QFETCH(QStringList, notices);
    // Static, so the number goes on from row to row. Each row gets its own spot and does not see
    // the notifications of the one before.
    static int siid = 0;
    ++siid;
    setOutput(QStringLiteral("portal"), output);
    Playlist playlist = readPlaylist({websiteSpot(siid, cookieAuthentication(QStringLiteral("portal")))});
    ThreadLog log;
    // process() returns true even when the helper's answer cannot be used. The failure shows in
    // the log, in the notification and in the missing value.
    QVERIFY(SpotAuthCookiePostProcessor().process(playlist));

    const SpotInstance spot = spotsOf(playlist).first();
    const QVariant value = spot.value(QStringLiteral("authcookies"));
    QCOMPARE(log.count(QStringLiteral("Returned data from cookie helper addon 'portal' has wrong format")),
             stored ? 0 : 1);
    QCOMPARE(log.count(QStringLiteral("Spot with siid %1 needs auth addon 'portal'").arg(siid)), 1);
    // "s3cr3t" is the cookie value in the first row and "--file" the first argument of the helper
    // call; neither may appear in a log line.
    for (const QString &line : log.texts())
        QVERIFY2(!line.contains(QLatin1String("s3cr3t")) && !line.contains(QLatin1String("--file")), qPrintable(line));
    flushNotifications();
    QCOMPARE(notificationsOf(spot.spotId()), notices);
    // A wrong answer leaves the value unset, which differs from the empty list stored for "[]".
    if (!stored) {
        QVERIFY(!value.isValid());
        return;
    }
    QCOMPARE(value.userType(), int(QMetaType::QStringList));
    const QStringList raw = value.toStringList();
    QCOMPARE(raw.size(), names.size());
    for (int i = 0; i < raw.size(); ++i) {
        // What the web player does with each entry.
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(raw.at(i).toUtf8());
        // The stray 7 must give no cookie, and each other entry exactly one.
        QCOMPARE(parsed.size(), names.at(i).isEmpty() ? 0 : 1);
        if (parsed.isEmpty())
            continue;
        QCOMPARE(QString::fromUtf8(parsed.first().name()), names.at(i));
    }
    // Only the row with the two cookies and the stray value has three names, so the attributes are
    // checked for that row alone.
    if (names.size() == 3) {
        const QNetworkCookie sid = QNetworkCookie::parseCookies(raw.at(0).toUtf8()).first();
        QCOMPARE(sid.value(), QByteArray("s3cr3t"));
        QCOMPARE(sid.domain(), QStringLiteral(".portal.test"));
        QCOMPARE(sid.path(), QStringLiteral("/app"));
        QVERIFY(sid.isHttpOnly());
        QVERIFY(sid.isSecure());
        // The expected value is noon in local time, as this constructor builds it. QDateTime
        // compares the instant, so the parsed date may be in another time zone and still match.
        QCOMPARE(sid.expirationDate(), QDateTime(QDate(2030, 1, 31), QTime(12, 0)));
        const QNetworkCookie lang = QNetworkCookie::parseCookies(raw.at(1).toUtf8()).first();
        // "next tuesday" cannot be read as a date. The cookie is kept without an expiry, which
        // makes it a session cookie, and its raw text is just name and value.
        QVERIFY(lang.isSessionCookie());
        QVERIFY(!lang.isHttpOnly() && !lang.isSecure());
        QCOMPARE(raw.at(1), QStringLiteral("lang=de"));
    }
}

// The first run fails and leaves the row "9:0". The second run succeeds for the same spot, which
// turns that row into "9:1" and adds the solving report "9:2".
void TestSpotAuthCookiePostProcessor::failureThenSuccessSolvesTheNotification()
{
    const Spot spot = websiteSpot(40, cookieAuthentication(QStringLiteral("portal")));
    setOutput(QStringLiteral("portal"), "{}");
    Playlist first = readPlaylist({spot});
    QVERIFY(SpotAuthCookiePostProcessor().process(first));
    setOutput(QStringLiteral("portal"), R"([{"Name":"sid","Value":"1"}])");
    // Read afresh, so the cookies found at the end can only come from the second run.
    Playlist second = readPlaylist({spot});
    QVERIFY(SpotAuthCookiePostProcessor().process(second));
    flushNotifications();
    QCOMPARE(notificationsOf(spot.spotId), (QStringList{QStringLiteral("9:1"), QStringLiteral("9:2")}));
    QCOMPARE(spotsOf(second).first().value(QStringLiteral("authcookies")).toStringList(),
             QStringList{QStringLiteral("sid=1")});
}

// A spot asks for cookies only if its type is exactly "Cookie" and it names a helper. The first
// three rows do name "portal", so a run started by mistake would leave its arguments behind.
void TestSpotAuthCookiePostProcessor::spotsThatAskForNoCookies_data()
{
    QTest::addColumn<QByteArray>("spotFile");
    QTest::newRow("other type") << websiteXml(QStringLiteral("<type>Basic</type><cookieType>portal</cookieType>"));
    QTest::newRow("type in other case") << websiteXml(QStringLiteral("<type>cookie</type><cookieType>portal</cookieType>"));
    QTest::newRow("no type") << websiteXml(QStringLiteral("<cookieType>portal</cookieType>"));
    QTest::newRow("no helper name") << websiteXml(QStringLiteral("<type>Cookie</type>"));
    QTest::newRow("no authentication") << QByteArray("<spot><data><website/></data></spot>");
    QTest::newRow("broken XML") << QByteArray("<spot><data><website><authentication><type>Cookie");
}

void TestSpotAuthCookiePostProcessor::spotsThatAskForNoCookies()
{
    QFETCH(QByteArray, spotFile);
    static int siid = 100;
    ++siid;
    const Spot spot = websiteSpot(siid, spotFile);
    Playlist playlist = readPlaylist({spot});
    QVERIFY(SpotAuthCookiePostProcessor().process(playlist));
    // Not asking for cookies is no failure: no value is set, no helper runs and no notification is
    // written. This holds for the spot file with broken XML too.
    QVERIFY(spotsOf(playlist).first().values().isEmpty());
    QVERIFY(runsOf(QStringLiteral("portal")).isEmpty());
    flushNotifications();
    QCOMPARE(notificationsOf(spot.spotId), QStringList());
}

// Two website spots that name the same helper get a run each, in playlist order and each with its
// own spot file. The answer for one spot is not reused for the other.
void TestSpotAuthCookiePostProcessor::everyWebsiteSpotRunsItsHelper()
{
    setOutput(QStringLiteral("portal"), R"([{"Name":"sid","Value":"x"}])");
    const Spot first = websiteSpot(61, cookieAuthentication(QStringLiteral("portal")));
    const Spot second = websiteSpot(62, cookieAuthentication(QStringLiteral("portal")));
    // A spot of another type is never looked at, whatever its file says.
    Spot url = websiteSpot(63, cookieAuthentication(QStringLiteral("portal")));
    url.type = SpotInstance::Url;
    // The spot of the other type stands between the two, so passing over it must not end the
    // search for further website spots.
    Playlist playlist = readPlaylist({first, url, second});
    QVERIFY(SpotAuthCookiePostProcessor().process(playlist));

    const QList<SpotInstance> spots = spotsOf(playlist);
    QCOMPARE(spots.at(0).value(QStringLiteral("authcookies")).toStringList(), QStringList{QStringLiteral("sid=x")});
    QVERIFY(spots.at(1).values().isEmpty());
    QCOMPARE(spots.at(2).value(QStringLiteral("authcookies")).toStringList(), QStringList{QStringLiteral("sid=x")});
    const QList<QStringList> runs = runsOf(QStringLiteral("portal"));
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(0), (QStringList{QStringLiteral("--file"), mediaDir() + QStringLiteral("site61.xml")}));
    QCOMPARE(runs.at(1), (QStringList{QStringLiteral("--file"), mediaDir() + QStringLiteral("site62.xml")}));
    // The by-id copies stay as read; the lists are what the splits play.
    QVERIFY(playlist.programSchemas().first().getBlocks().first().blockInstances().first()
                .getSpotInstance(61).values().isEmpty());

    Playlist unread;
    // A playlist that was never read from XML is the case in which process() returns false.
    QVERIFY(!SpotAuthCookiePostProcessor().process(unread));
}

void TestSpotAuthCookiePostProcessor::unusableHelper_data()
{
    QTest::addColumn<QString>("helper");
    QTest::newRow("unknown") << QStringLiteral("nosuchhelper");
    QTest::newRow("other kind") << QStringLiteral("placeholder");
    QTest::newRow("not executable") << QStringLiteral("lame");
}

void TestSpotAuthCookiePostProcessor::unusableHelper()
{
    QFETCH(QString, helper);
    // The helpers are installed with the first row and serve the later ones too, so this happens
    // once and not for each row.
    static bool installed = false;
    if (!installed) {
        installed = true;
        installHelper(QStringLiteral("placeholder"), QString(), QString(), QStringLiteral("Nop"));
        installHelper(QStringLiteral("lame"));
        // The install has set the execute bits and loaded the addon, so they are taken away
        // afterwards. The addon is known then, but its program cannot be started.
        QFile::setPermissions(helperFolder(QStringLiteral("lame")) + QStringLiteral("/helper"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    static int siid = 200;
    ++siid;
    const Spot spot = websiteSpot(siid, cookieAuthentication(helper));
    Playlist playlist = readPlaylist({spot});
    ThreadLog log;
    QVERIFY(SpotAuthCookiePostProcessor().process(playlist));
    // Both %2 are replaced by the siid, so for 201 the text ends in "'spot201' (siid: 201)".
    QCOMPARE(log.count(QStringLiteral("Could not load authentication addon '%1' needed for spot 'spot%2' (siid: %2)")
                           .arg(helper)
                           .arg(siid)),
             1);
    QVERIFY(spotsOf(playlist).first().values().isEmpty());
    QVERIFY(!SpotAuthCookiePostProcessor::findHelperAddon(helper));
    flushNotifications();
    // Code 8 stands here for a helper that cannot be used at all, while code 9 is written when a
    // helper ran but gave no usable answer.
    QCOMPARE(notificationsOf(spot.spotId), QStringList{QStringLiteral("8:0")});
}

void TestSpotAuthCookiePostProcessor::proxyArguments_data()
{
    QTest::addColumn<QStringList>("settings"); // PROXY, PROXY_USER, PROXY_PASS
    QTest::addColumn<QStringList>("extra");    // after "--file <spot file>"
    QTest::newRow("none") << QStringList{QString(), QString(), QString()} << QStringList();
    QTest::newRow("proxy only") << QStringList{QStringLiteral("proxy.lan:3128"), QString(), QString()}
                                << QStringList{QStringLiteral("--proxy"), QStringLiteral("proxy.lan:3128")};
    QTest::newRow("all three") << QStringList{QStringLiteral("proxy.lan:3128"), QStringLiteral("box"),
                                              QStringLiteral("pr0xyPa55")}
                               << QStringList{QStringLiteral("--proxy"), QStringLiteral("proxy.lan:3128"),
                                              QStringLiteral("--proxyUser"), QStringLiteral("box"),
                                              QStringLiteral("--proxyPass"), QStringLiteral("pr0xyPa55")};
    // Each setting is passed on by itself: a password goes to the helper even without a proxy or a
    // user.
    QTest::newRow("password without user") << QStringList{QString(), QString(), QStringLiteral("pr0xyPa55")}
                                           << QStringList{QStringLiteral("--proxyPass"), QStringLiteral("pr0xyPa55")};
}

void TestSpotAuthCookiePostProcessor::proxyArguments()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, extra);
    // Same order as the entries of the settings column, since the loop pairs them by index.
    const char *keys[] = {"PROXY", "PROXY_USER", "PROXY_PASS"};
    for (int i = 0; i < 3; ++i)
        Config::instance()->setLocalValue(QLatin1String(keys[i]), settings.at(i));
    setOutput(QStringLiteral("portal"), "[]");
    static int siid = 300;
    ++siid;
    Playlist playlist = readPlaylist({websiteSpot(siid, cookieAuthentication(QStringLiteral("portal")))});
    ThreadLog log;
    QVERIFY(SpotAuthCookiePostProcessor().process(playlist));
    const QList<QStringList> runs = runsOf(QStringLiteral("portal"));
    QCOMPARE(runs.size(), 1);
    // The proxy arguments come after the spot file, in the order proxy, user, password. Empty
    // settings add neither the option nor a value.
    QCOMPARE(runs.first(), QStringList({QStringLiteral("--file"), mediaDir() + QStringLiteral("site%1.xml").arg(siid)})
                               + extra);
    // The password has to reach the helper as an argument, but no log line may contain it.
    for (const QString &line : log.texts())
        QVERIFY2(!line.contains(QLatin1String("pr0xyPa55")), qPrintable(line));
}

void TestSpotAuthCookiePostProcessor::hungHelperIsKilled()
{
    const QString pidFile = helperFolder(QStringLiteral("sleeper")) + QStringLiteral("/pid");
    // The shell writes its own process id and then turns into sleep through exec, which keeps that
    // id. The id in the file is therefore that of the process that hangs. The "[]" printed before
    // would be a valid answer if the helper ended normally.
    installHelper(QStringLiteral("sleeper"),
                  QStringLiteral("echo $$ > '%1'\necho '[]'\nexec sleep 60\n").arg(pidFile));
    SpotAuthCookiePostProcessor::setHelperTimeoutForTesting(1500);
    const Spot spot = websiteSpot(70, cookieAuthentication(QStringLiteral("sleeper")));
    Playlist playlist = readPlaylist({spot});
    ThreadLog log;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(SpotAuthCookiePostProcessor().process(playlist));
    // The lower limit leaves 100 ms for timer inaccuracy. The upper one is far below the 60 s of
    // the sleep, so the helper was stopped and not waited for.
    QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));

    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
    // Killed and reaped: not even a zombie is left.
    QCOMPARE(::kill(pid, 0), -1);
    // Signal 0 is not delivered and only checks whether the process id exists. A zombie would
    // still be found, so ESRCH means that the process has also been waited for.
    QCOMPARE(errno, ESRCH);
    // What it printed before it hung does not count.
    QVERIFY(spotsOf(playlist).first().values().isEmpty());
    QCOMPARE(log.count(QStringLiteral("Returned data from cookie helper addon 'sleeper' has wrong format")), 1);
    flushNotifications();
    QCOMPARE(notificationsOf(spot.spotId), QStringList{QStringLiteral("9:0")});
}

void TestSpotAuthCookiePostProcessor::readerDeliversTheCookies()
{
    // The program's wiring: the reader runs the step on its pool thread.
    AsyncPlaylistReader::registerPostProcessor([] { return std::make_unique<SpotAuthCookiePostProcessor>(); });
    setOutput(QStringLiteral("portal"), R"([{"Name":"sid","Value":"pool","Path":"/"}])");
    // The playlist is stored as the default one of screen 1, the number the reader is created with
    // below.
    writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
              playlistOf({websiteSpot(80, cookieAuthentication(QStringLiteral("portal")))}).toUtf8());
    // The type must be known to the meta-object system so that the signal can carry a Playlist
    // from the pool thread and the spy can store it.
    qRegisterMetaType<Playlist>();
    AsyncPlaylistReader reader(nullptr, 1);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    // The spy is in place before reading starts. wait() then runs the event loop, through which
    // the result comes back to this thread.
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(20000));
    const Playlist playlist = done.first().first().value<Playlist>();
    const SpotInstance spot =
        playlist.programSchemas().first().getBlocks().first().getCurrentBlockInstance().spotInstances().first();
    // The helper's "Path" becomes the attribute "path" after the name and value, as in a
    // Set-Cookie header.
    QCOMPARE(spot.value(QStringLiteral("authcookies")).toStringList(), QStringList{QStringLiteral("sid=pool; path=/")});
}

// The .moc include has to stay in this file, because the test class with its Q_OBJECT macro is
// defined here.
OV_TEST_MAIN(TestSpotAuthCookiePostProcessor)

#include "tst_spotauthcookiepostprocessor.moc"

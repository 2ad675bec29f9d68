#include "boxcontrol/boxinfohandler.h"
#include "core/serverconfig.h"
#include "localdb/statswriter.h"
#include "testsupport/fakedownlink.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/privatebus.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/scopedtimezone.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

#include <memory>

using ov::test::FakeDownlink;
using ov::test::FakeOverseer;
using ov::test::FakePlayer;
using ov::test::RawHttpAnswer;

namespace {

const QString kDevice = QStringLiteral(R"({"ipAddress":"10.1.2.3","netmask":"255.255.255.0","dns":"10.1.2.1, 9.9.9.9",)"
                                       R"("gateway":"10.1.2.1","netInterface":"eth0","mac":"52:54:00:12:34:56",)"
                                       R"("boxId":"from-the-watchdog"})");
// These keys stand or fall together: they appear when the watchdog delivers a device object and
// are missing otherwise.
const QStringList kNetworkKeys{QStringLiteral("ipAddress"), QStringLiteral("netmask"), QStringLiteral("dns"),
                               QStringLiteral("gateway"), QStringLiteral("netInterface"), QStringLiteral("mac")};

} // namespace

// "/REST/box/general" behind a real dispatcher on loopback, with the
// watchdog, the first player and the agent as stand-ins on a private bus,
// each started only where a case wants it.
class TestBoxInfoHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void routes_data();
    void routes();
    void generalInformation_data();
    void generalInformation();
    void systemTimeCarriesItsOffset_data();
    void systemTimeCarriesItsOffset();
    void playerName_data();
    void playerName();
    void services_data();
    void services();

private:
    RawHttpAnswer get(const QByteArray &path);

    // Declared before the listener, so it is also destroyed after it should cleanupTestCase() not
    // have run.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestBoxInfoHandler::initTestCase()
{
    // The bus comes first, so that it is up before the handler can serve a request that looks for
    // programs on it.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_listener = std::make_unique<ov::test::LoopbackListener>(new BoxInfoHandler);
    QVERIFY(m_listener->isListening());
}

void TestBoxInfoHandler::cleanupTestCase()
{
    // Reverse order of the start: the listener stops before the bus its handler asks goes away.
    m_listener.reset();
    m_bus.reset();
}

void TestBoxInfoHandler::init()
{
    // Qt Test calls this before each data row, so a value changed by one row does not reach the
    // next. The proxy's user and password are set to give the tests something to search for in the
    // answers, where they must not turn up.
    ServerConfig *config = ServerConfig::instance();
    config->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("box-7"));
    config->setLocalValue(QStringLiteral("SERVER"), QStringLiteral("cms.example:8443"));
    config->setLocalValue(QStringLiteral("PROXY"), QStringLiteral("proxy.example:3128"));
    config->setLocalValue(QStringLiteral("PROXY_USER"), QStringLiteral("proxy-user"));
    config->setLocalValue(QStringLiteral("PROXY_PASS"), QStringLiteral("proxy-secret-9"));
    // The answers are built on the listener's threads; the main thread only
    // writes the properties.
    StatsWriter::instance()->writePlayerProperties({});
}

RawHttpAnswer TestBoxInfoHandler::get(const QByteArray &path)
{
    return m_listener->request("GET", path);
}

void TestBoxInfoHandler::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer"); // the key the JSON answer has, or the reason phrase

    QTest::newRow("nothing after") << QByteArray("/REST/box/general") << 400 << QStringLiteral("Bad request");
    QTest::newRow("only a slash") << QByteArray("/REST/box/general/") << 400 << QStringLiteral("Bad request");
    // Empty pieces do not count as a word, so extra slashes end in the same 400 as no word at all.
    QTest::newRow("slashes only") << QByteArray("/REST/box/general//") << 400 << QStringLiteral("Bad request");
    QTest::newRow("INFO") << QByteArray("/REST/box/general/INFO") << 200 << QStringLiteral("boxId");
    QTest::newRow("GeneralInformation") << QByteArray("/REST/box/general/GeneralInformation") << 200
                                        << QStringLiteral("boxId");
    QTest::newRow("later pieces ignored") << QByteArray("/REST/box/general/info/extra") << 200
                                          << QStringLiteral("boxId");
    // The prefix is matched as plain text without a slash at its end: cutting "/REST/box/general"
    // off "/REST/box/generalinfo" leaves "info", a known word.
    QTest::newRow("prefix runs into the word") << QByteArray("/REST/box/generalinfo") << 200
                                               << QStringLiteral("boxId");
    // Words are matched without regard to letter case, but the key in the answer keeps its own
    // spelling.
    QTest::newRow("playername in small letters") << QByteArray("/REST/box/general/playername") << 200
                                                 << QStringLiteral("playerName");
    // This answer is an array and has no key to look for, so "[" stands in as a marker that
    // routes() tests for.
    QTest::newRow("Services") << QByteArray("/REST/box/general/Services/") << 200 << QStringLiteral("[");
    QTest::newRow("status") << QByteArray("/REST/box/general/status") << 501 << QStringLiteral("Not implemented");
    // The reason is a fixed text, unlike one that repeats the unknown word.
    QTest::newRow("markup as the word") << QByteArray("/REST/box/general/<b>") << 501
                                        << QStringLiteral("Not implemented");
}

void TestBoxInfoHandler::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, answer);
    const RawHttpAnswer reply = get(path);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    // Errors come as an HTML page whose title repeats status and reason, for example "400 Bad
    // request". The JSON checks below do not apply to them, hence the early return.
    if (status >= 400) {
        QCOMPARE(reply.reason, answer.toUtf8());
        QCOMPARE(reply.headers.value("content-type"), QByteArray("text/html"));
        QVERIFY(reply.body.contains("<title>" + QByteArray::number(status) + ' ' + answer.toUtf8() + "</title>"));
        return;
    }
    QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json"));
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (answer == QLatin1String("["))
        QVERIFY(document.isArray());
    else
        QVERIFY2(document.object().contains(answer), reply.body.constData());
    // The writer's indented form.
    QVERIFY(reply.body.contains("\n    "));
    // The general information names the proxy, so this guards against its password coming along
    // with the address.
    QVERIFY(!reply.body.contains("proxy-secret-9"));
}

void TestBoxInfoHandler::generalInformation_data()
{
    QTest::addColumn<QString>("watchdog"); // "device", "no device", "absent"
    QTest::addColumn<QString>("playerInfo"); // what GetPlayerInfo answers; empty: no player
    QTest::addColumn<bool>("networkKeys");
    QTest::addColumn<QString>("screenGroup");

    // Four entries, two of them usable: the screen without a group name and the bare 7 are
    // skipped, which leaves "Lobby, Hall" in the order of the array.
    const QString twoGroups = QStringLiteral(
        R"({"screens":[{"screenGroupName":"Lobby"},{"screenNr":2},{"screenGroupName":"Hall"},7]})");
    QTest::newRow("device, two screen groups") << "device" << twoGroups << true << QStringLiteral("Lobby, Hall");
    // A watchdog that runs but has no device costs the network keys and nothing else; the screen
    // groups come from the player and stay.
    QTest::newRow("watchdog without a device") << "no device" << twoGroups << false << QStringLiteral("Lobby, Hall");
    QTest::newRow("no watchdog, no player") << "absent" << QString() << false << QString();
    // Unreadable player information leads to an empty screen group and still to a 200, just as a
    // missing player does.
    QTest::newRow("player info not JSON") << "device" << QStringLiteral("not json") << true << QString();
    // A single screen outside an array is not taken as a list of one, so "x" must not appear.
    QTest::newRow("screens not an array") << "device" << QStringLiteral(R"({"screens":{"screenGroupName":"x"}})")
                                          << true << QString();
    // Valid JSON of the wrong kind: "[1]" parses but is no object, so it has to count as no
    // device.
    QTest::newRow("watchdog's text an array") << "device [1]" << twoGroups << false << QStringLiteral("Lobby, Hall");
}

void TestBoxInfoHandler::generalInformation()
{
    QFETCH(QString, watchdog);
    QFETCH(QString, playerInfo);
    QFETCH(bool, networkKeys);
    QFETCH(QString, screenGroup);
    std::unique_ptr<FakeOverseer> overseer;
    if (watchdog == QLatin1String("device"))
        overseer = std::make_unique<FakeOverseer>(FakeOverseer::Answer::True, kDevice, m_bus->environment());
    else if (watchdog == QLatin1String("device [1]"))
        overseer = std::make_unique<FakeOverseer>(FakeOverseer::Answer::True, QStringLiteral("[1]"),
                                                  m_bus->environment());
    else if (watchdog == QLatin1String("no device"))
        overseer = std::make_unique<FakeOverseer>(FakeOverseer::Answer::True, m_bus->environment());
    if (overseer)
        QVERIFY2(overseer->isRunning(), qPrintable(overseer->errorString()));
    std::unique_ptr<FakePlayer> player;
    // An empty text means that no player is started, so a player that answers with empty
    // information is not covered here.
    if (!playerInfo.isEmpty()) {
        player = std::make_unique<FakePlayer>(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                              QMap<QString, QString>{{QStringLiteral("GetPlayerInfo"),
                                                                      QStringLiteral("text:") + playerInfo}},
                                              m_bus->environment());
        QVERIFY2(player->isRunning(), qPrintable(player->errorString()));
    }

    const RawHttpAnswer reply = get("/REST/box/general/info");
    QCOMPARE(reply.status, 200);
    QVERIFY(!reply.body.contains("proxy-secret-9"));
    QVERIFY(!reply.body.contains("proxy-user"));
    const QJsonObject info = QJsonDocument::fromJson(reply.body).object();
    // Checked key by key in both directions, so a partly copied device fails whether the keys are
    // expected or not.
    for (const QString &key : kNetworkKeys)
        QCOMPARE(info.contains(key), networkKeys);
    if (networkKeys) {
        // Two servers in one string: the list is passed on as the watchdog wrote it and is not
        // split into an array.
        QCOMPARE(info.value(QLatin1String("dns")).toString(), QStringLiteral("10.1.2.1, 9.9.9.9"));
        QCOMPARE(info.value(QLatin1String("mac")).toString(), QStringLiteral("52:54:00:12:34:56"));
    }
    // The box's own values replace the watchdog's of the same name.
    QCOMPARE(info.value(QLatin1String("boxId")).toString(), QStringLiteral("box-7"));
    // Compared as a JSON value on purpose. A missing key gives an undefined value, which differs
    // from an empty string; with toString() both would read as empty and the key could vanish
    // unnoticed.
    QCOMPARE(info.value(QLatin1String("screenGroup")), QJsonValue(screenGroup));
    QCOMPARE(info.value(QLatin1String("server")).toString(), QStringLiteral("cms.example:8443"));
    QCOMPARE(info.value(QLatin1String("proxy")).toString(), QStringLiteral("proxy.example:3128"));
    QCOMPARE(info.value(QLatin1String("version")).toString(), QStringLiteral("11.3.2"));
    QCOMPARE(info.value(QLatin1String("boxType")).toString(), QStringLiteral("Ardel Player"));
    // Taken from the machine that runs the test, as a fixed text would hold on one system only.
    QCOMPARE(info.value(QLatin1String("operatingSystem")).toString(), QSysInfo::prettyProductName());
    // Eight keys are there in any case: boxId, screenGroup, server, proxy, version, boxType,
    // operatingSystem and systemTime. The device adds its six, which makes 14; its boxId adds none
    // because it is replaced. A new field in the answer has to be counted here.
    QCOMPARE(info.size(), networkKeys ? 14 : 8);
}

void TestBoxInfoHandler::systemTimeCarriesItsOffset_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("offset");
    // Qt's own ISO form writes "Z" for a time in UTC, so the numeric offset needs a case of its
    // own.
    QTest::newRow("UTC: +00:00, never Z") << QByteArray("UTC") << QStringLiteral("+00:00");
    // The half hour shows that minutes of the offset are kept. Neither this zone nor the one below
    // has summer time, so the expected offsets hold all year.
    QTest::newRow("east of UTC") << QByteArray("Asia/Kolkata") << QStringLiteral("+05:30");
    QTest::newRow("west of UTC") << QByteArray("America/Caracas") << QStringLiteral("-04:00");
}

void TestBoxInfoHandler::systemTimeCarriesItsOffset()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, offset);
    // The handler runs in this same process, so the zone set here is the one it sees. The object
    // has to live until the answer is in.
    const ov::test::ScopedTimeZone timeZone(zone);
    // The time in the answer must lie between the two clock readings. One millisecond of slack on
    // each side allows for rounding, since the answer carries whole milliseconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const RawHttpAnswer reply = get("/REST/box/general/info");
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    const QString time = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("systemTime")).toString();
    // The form is checked on the text because parsing is more lenient: a time that ends in "Z" or
    // has no offset would be read without complaint.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    QVERIFY2(time.endsWith(offset), qPrintable(time));
    // The comparison is between moments, not clock faces. At 06:30 UTC the answer for +05:30 has
    // to read 12:00; the UTC clock face with that offset behind it would be five and a half hours
    // off.
    const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
    QVERIFY(parsed >= before && parsed <= after);
}

void TestBoxInfoHandler::playerName_data()
{
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("name");
    // The second property shows that the name is picked by its key and not by its place or number.
    QTest::newRow("Name property") << QVariantMap{{QStringLiteral("Name"), QStringLiteral("Lobby left")},
                                                  {QStringLiteral("Location"), QStringLiteral("Hall")}}
                                   << QStringLiteral("Lobby left");
    // A name that is present but empty is kept as it is; the box id steps in for a missing
    // property, not for an empty one.
    QTest::newRow("empty Name property") << QVariantMap{{QStringLiteral("Name"), QString()}} << QString();
    // The property's key is case-sensitive: "name" does not count as "Name", so the answer falls
    // back to the box id set in init().
    QTest::newRow("no Name: the box id") << QVariantMap{{QStringLiteral("name"), QStringLiteral("small")}}
                                         << QStringLiteral("box-7");
    QTest::newRow("no properties: the box id") << QVariantMap() << QStringLiteral("box-7");
}

void TestBoxInfoHandler::playerName()
{
    QFETCH(QVariantMap, properties);
    QFETCH(QString, name);
    // Replaces the empty properties from init(). It is done before the request, as the answer is
    // built from what was written last.
    StatsWriter::instance()->writePlayerProperties(properties);
    const RawHttpAnswer reply = get("/REST/box/general/playerName");
    QCOMPARE(reply.status, 200);
    // The whole object is compared, so an additional key would fail too.
    QCOMPARE(QJsonDocument::fromJson(reply.body).object(), QJsonObject({{QStringLiteral("playerName"), name}}));
}

void TestBoxInfoHandler::services_data()
{
    QTest::addColumn<QString>("agent"); // "connected", "offline", "absent"
    QTest::addColumn<bool>("player");
    QTest::newRow("agent connected, player and watchdog running") << "connected" << true;
    QTest::newRow("agent offline") << "offline" << false;
    QTest::newRow("nothing running") << "absent" << false;
}

void TestBoxInfoHandler::services()
{
    QFETCH(QString, agent);
    QFETCH(bool, player);
    std::unique_ptr<FakeDownlink> downlink;
    if (agent != QLatin1String("absent")) {
        // "offline" still starts the agent on the bus, but without a connection to its server.
        // That keeps two facts apart: the program runs, yet the server connection does not.
        downlink = std::make_unique<FakeDownlink>(agent == QLatin1String("connected"), m_bus->environment());
        QVERIFY2(downlink->isRunning(), qPrintable(downlink->errorString()));
    }
    std::unique_ptr<FakePlayer> fakePlayer;
    std::unique_ptr<FakeOverseer> overseer;
    // One flag starts player and watchdog together, so their two entries change state as a pair.
    if (player) {
        fakePlayer = std::make_unique<FakePlayer>(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                                  QMap<QString, QString>(), m_bus->environment());
        QVERIFY2(fakePlayer->isRunning(), qPrintable(fakePlayer->errorString()));
        overseer = std::make_unique<FakeOverseer>(FakeOverseer::Answer::True, m_bus->environment());
        QVERIFY2(overseer->isRunning(), qPrintable(overseer->errorString()));
    }
    const RawHttpAnswer reply = get("/REST/box/general/services");
    QCOMPARE(reply.status, 200);
    // Builds the entry of a program. They differ in id, name and running state; "state" stays 0
    // even for a program that runs, so it says nothing about running.
    const auto entry = [](const char *id, const char *name, bool running) {
        return QJsonObject{{QStringLiteral("serviceId"), QLatin1String(id)},
                           {QStringLiteral("displayName"), QLatin1String(name)},
                           {QStringLiteral("running"), running},
                           {QStringLiteral("state"), 0},
                           {QStringLiteral("isRestartable"), true}};
    };
    const QJsonArray expected{
        QJsonObject{{QStringLiteral("serviceId"), QStringLiteral("serverConnection")},
                    {QStringLiteral("displayName"), QStringLiteral("Server connection")},
                    {QStringLiteral("running"), agent == QLatin1String("connected")},
                    {QStringLiteral("isRestartable"), false}},
        entry("ovOverseer", "Overseer", player),
        entry("ovPlayer", "Player", player),
        entry("ovDownlink", "Downlink", agent != QLatin1String("absent")),
        entry("ovUpdater", "Updater", false),
        entry("ovScreenController", "ScreenController", false),
    };
    QCOMPARE(QJsonDocument::fromJson(reply.body).array(), expected);
}

OV_TEST_MAIN(TestBoxInfoHandler)
#include "tst_boxinfohandler.moc"

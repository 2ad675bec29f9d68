/*
 * Tests the player's read-only details interface: the playlist, live tags, program schema, spot
 * tags, player information and processor load, mostly given as JSON text. As in the control tests,
 * a peer connection calls the exported object over a private bus. Simple answers use an empty fake
 * worker with two splits; the schema, tag and player tests build a local worker from generated
 * playlists and media files and register it for screen 1 in its place. Expected ports and file
 * addresses depend on settings rows, which stay stored for the rest of the run.
 */
#include "shell/playerdetails.h"

#include "base/paths.h"
#include "fakewindowworker.h"
#include "player/core/audiosplit.h"
#include "player/core/overlay.h"
#include "player/core/tests/corefixture.h"
#include "playlist/livetag.h"
#include "player/core/playerconfig.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString playerName = QStringLiteral("com.orvanta.tools.ovPlayer");

using corefixture::BlockSpec;
using corefixture::Instance;
using corefixture::Spot;

// Derives the spot ID from the instance ID, so 11 gives 111 and the two cannot be confused in an
// answer. The children are XML placed inside the spot.
Spot spot(int siid, const QString &file, const QString &children = {})
{
    Spot s;
    s.siid = siid;
    s.spotId = 100 + siid;
    s.file = file;
    s.children = children;
    return s;
}

// Split 1: a loop block (a spot with a thumbnail and tags, a spot without a
// file id, a block instance that starts in the future) and an overlay event
// block whose media are missing; audio split 5: one spot; an overlay.
void fillWorker(FakeWorker &worker)
{
    BlockSpec loop;
    loop.id = 1;
    // The key weather stands before colour on purpose: tagsForSpots expects them sorted by name.
    const QString tags = QStringLiteral(
            "<LiveTags><LiveTag key=\"weather\" playsIfNoTagIsSet=\"0\"><v>rain</v></LiveTag>"
            "<LiveTag key=\"colour\" playsIfNoTagIsSet=\"0\"><v>red</v></LiveTag></LiveTags>"
            "<SpotTags><SpotTag key=\"shop\"><v>north</v></SpotTag></SpotTags>");
    // Spots 11 and 12 belong to an instance without a start date. Spot 14 belongs to one that
    // starts in 2999, so it appears in the full schema but not in the validated one.
    loop.instances = {Instance{1, {spot(11, QStringLiteral("_42_clip.png"), tags), spot(12, QStringLiteral("plain.png"))}},
                      Instance{2, {spot(14, QStringLiteral("plain.png"))}, QStringLiteral("01.01.2999")}};
    BlockSpec event;
    event.id = 2;
    // An event named "door" starts this block, which plays as an overlay. The schema test finds
    // both again, as EventValue and as Overlay.
    event.trigger = corefixture::eventTrigger(QStringLiteral("StartEvent"),
                                              corefixture::parameter(QStringLiteral("Start"), QStringLiteral("door")),
                                              QStringLiteral("Continue"), QStringLiteral("AsOverlay"));
    event.instances = {Instance{3, {spot(13, QStringLiteral("_43_gone.png"))}}};
    BlockSpec music;
    music.id = 3;
    music.instances = {Instance{4, {spot(21, QStringLiteral("tune.mp3"))}}};

    worker.m_splits << new Split(corefixture::readSchema({loop, event}, 0), QRect(0, 0, 100, 100), 1, &worker);
    worker.m_audio = new AudioSplit(corefixture::readSchema({music}, 1), 5, &worker);
    worker.m_overlay = new Overlay(1, &worker);
    worker.groupName = QStringLiteral("Lobby");
    // The file _43_gone.png is left out, which makes spot 13 the one that validation drops.
    corefixture::createMedia({QStringLiteral("_42_clip.png"), QStringLiteral("plain.png"), QStringLiteral("tune.mp3")});
    // The thumbnail is named after the number between the underscores of the media file:
    // _42_clip.png belongs to 42.JPG. No 43.JPG is written, so spot 13 has a file id but no
    // thumbnail.
    corefixture::writeFile(QString::fromStdString(paths::getThumbnailsDir()) + QStringLiteral("42.JPG"));
}

// Takes the first reply argument as JSON text. Text that is not JSON gives a null document, whose
// array and object are empty, so the comparisons fail without a crash.
QJsonDocument json(const QDBusMessage &reply)
{
    return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8());
}

// Goes through a variant so that numbers, booleans and strings all become text: a JSON 5 and a
// JSON "5" both give 5. The exact JSON type is therefore checked elsewhere, where it matters.
QStringList values(const QJsonArray &entries, const QString &key)
{
    QStringList list;
    for (const QJsonValue &entry : entries)
        list << entry.toObject().value(key).toVariant().toString();
    return list;
}

} // namespace

class TestPlayerDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void currentPlaylistErrors_data();
    void currentPlaylistErrors();
    void liveTagsText();
    void secureSpotMode();
    void spotSignalsAreConnectedOnce();
    void programSchema_data();
    void programSchema();
    void tagsForSpots();
    void playerInfo_data();
    void playerInfo();
    void cpuUsage();

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments);

    // Declared before the root object, so the bus outlives what is exported on it.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    QObject m_root;
    PlayerDetails *m_details = nullptr;
    // The worker with two bare splits that init registers; tests with a playlist register their
    // own over it.
    std::unique_ptr<FakeWorker> m_worker;
};

void TestPlayerDetails::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_details = PlayerDetails::instance(&m_root);
    // No other player process answers: the merging finds none of them.
    m_details->setDisplayCountSource([] { return 3; });
    m_details->setFirstInstanceSource([] { return true; });
    // The program's settings object, before anything asks for another kind.
    QVERIFY(PlayerConfig::instance());
    QDBusConnection own = QDBusConnection::sessionBus();
    QVERIFY(own.registerObject(QStringLiteral("/"), &m_root, QDBusConnection::ExportAdaptors));
    QVERIFY(own.registerService(playerName));
    // The returned object is a temporary, but Qt keeps a named connection open until it is
    // disconnected by name, so call() can look it up later.
    QVERIFY(QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("peer")).isConnected());
}

void TestPlayerDetails::init()
{
    // The new worker also drops a secure spot mode that an earlier test switched on.
    m_worker = std::make_unique<FakeWorker>(2);
    m_details->registerWindowWorker(1, m_worker.get());
    ov::psdata::liveTagValues().clear();
}

// From another connection, as the web server asks, with the event loop running.
QDBusMessage TestPlayerDetails::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(playerName, QStringLiteral("/"),
                                                          QStringLiteral("com.orvanta.tools.ovPlayer.Details"), method);
    message.setArguments(arguments);
    // The wait below is longer than this timeout of 5000 ms, so a call without an answer ends as
    // an error reply.
    QDBusPendingCallWatcher watcher(QDBusConnection(QStringLiteral("peer")).asyncCall(message, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        finished.wait(6000);
    return watcher.reply();
}

// The three rows fail at successive steps: there is no worker for screen 7, no split 9 on screen
// 1, and no spot queue in the bare split 1. The last answer also carries a priority of -1.
void TestPlayerDetails::currentPlaylistErrors_data()
{
    QTest::addColumn<int>("screenNr");
    QTest::addColumn<int>("splitNr");
    QTest::addColumn<bool>("spotList");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no worker") << 7 << 1 << false
                               << QByteArray(R"({"ErrorMessage": "No WindowWorker found for screen 7"})");
    QTest::newRow("no split") << 1 << 9 << true << QByteArray(R"({"ErrorMessage": "No Split found for splitNr9"})");
    QTest::newRow("no queue") << 1 << 1 << true
                              << QByteArray(R"({"ErrorMessage": "No spot queue found", "Priority": -1.0})");
}

void TestPlayerDetails::currentPlaylistErrors()
{
    QFETCH(int, screenNr);
    QFETCH(int, splitNr);
    QFETCH(bool, spotList);
    QFETCH(QByteArray, expected);
    const QDBusMessage reply = call(QStringLiteral("GetCurrentPlaylist"), {screenNr, splitNr, spotList});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString answer = reply.arguments().value(0).toString();
    // The expected text is parsed and written again, so the row may be laid out freely and still
    // match the indented form. Qt sorts object keys, which also makes the order in the row
    // irrelevant.
    QCOMPARE(answer, QString::fromUtf8(QJsonDocument::fromJson(expected).toJson(QJsonDocument::Indented)));
    // The text itself matters here, not just its content: indented, with four spaces before each
    // key.
    QVERIFY(answer.contains(QLatin1String("\n    \"ErrorMessage\"")));
}

void TestPlayerDetails::liveTagsText()
{
    // With no tags the answer is still a valid, empty JSON array in the indented form.
    QCOMPARE(call(QStringLiteral("GetLiveTags"), {}).arguments().value(0).toString(), QStringLiteral("[\n]\n"));
    // Inserted as b, then a, and expected back as a, then b: the answer is sorted by name.
    ov::psdata::liveTagValues().insert(QStringLiteral("b"), {QStringLiteral("x")});
    ov::psdata::liveTagValues().insert(QStringLiteral("a"), {QStringLiteral("red")});
    const QString answer = call(QStringLiteral("GetLiveTags"), {}).arguments().value(0).toString();
    const QByteArray expected = R"([{"Name": "a", "Values": [{"Value": "red"}]},
                                    {"Name": "b", "Values": [{"Value": "x"}]}])";
    QCOMPARE(answer, QString::fromUtf8(QJsonDocument::fromJson(expected).toJson(QJsonDocument::Indented)));
}

void TestPlayerDetails::secureSpotMode()
{
    QCOMPARE(call(QStringLiteral("hasSecureSpotModeEnabled"), {}).arguments().value(0), QVariant(false));
    // One locked split is enough, although split 0 stays unlocked.
    m_worker->m_splits.at(1)->setSecureSpotMode(true, 60);
    QCOMPARE(call(QStringLiteral("hasSecureSpotModeEnabled"), {}).arguments().value(0), QVariant(true));
}

void TestPlayerDetails::spotSignalsAreConnectedOnce()
{
    QSignalSpy starts(m_details, &PlayerDetails::SpotStart);
    QSignalSpy ends(m_details, &PlayerDetails::SpotEnd);
    // Applying a playlist connects the splits' signals. Doing it twice with the same worker must
    // not connect them twice, or each start and end would be reported double.
    m_details->playlistApplied(m_worker.get());
    m_details->playlistApplied(m_worker.get());
    AbstractSplit *split = m_worker->m_splits.at(1);
    emit split->spotStart(ov::psdata::SpotInstance());
    emit split->spotEnd(ov::psdata::SpotInstance());
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(starts.at(0).at(1), QVariant(1));
    // The third argument is the spot as JSON text; an empty spot instance gives an empty object.
    QCOMPARE(starts.at(0).at(2).toString(), QStringLiteral("{\n}\n"));
}

void TestPlayerDetails::programSchema_data()
{
    QTest::addColumn<QString>("localPort");
    QTest::addColumn<QString>("publicPort");
    QTest::addColumn<QString>("expectedLocal");
    QTest::addColumn<QString>("expectedPublic");
    // Rows are stored, never removed: the box without them comes first.
    QTest::newRow("without-the-web-servers-rows")
        << QString() << QString() << QStringLiteral("9090") << QStringLiteral("8080");
    QTest::newRow("with-the-web-servers-rows")
        << QStringLiteral("9191") << QStringLiteral("8181") << QStringLiteral("9191") << QStringLiteral("8181");
}

void TestPlayerDetails::programSchema()
{
    QFETCH(QString, localPort);
    QFETCH(QString, publicPort);
    QFETCH(QString, expectedLocal);
    QFETCH(QString, expectedPublic);
    // An empty port stands for a row that is not stored at all, which is not the same as storing
    // an empty value.
    if (!localPort.isEmpty()) {
        QVERIFY(PlayerConfig::instance()->updateDbSetting(QStringLiteral("LOCAL_PORT"), localPort,
                                                          QStringLiteral("Server")));
        QVERIFY(PlayerConfig::instance()->updateDbSetting(QStringLiteral("PUBLIC_PORT"), publicPort,
                                                          QStringLiteral("Server")));
    }
    FakeWorker worker;
    fillWorker(worker);
    m_details->registerWindowWorker(1, &worker);

    // The argument asks for validation; false lists all spots, including those that cannot play
    // now.
    const QDBusMessage all = call(QStringLiteral("GetProgramSchema"), {false});
    QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
    const QJsonArray entries = json(all).array();
    // The split's queues in their order (the event's first), then the audio
    // split; never the overlay.
    QCOMPARE(values(entries, QStringLiteral("SpotInstanceID")),
             QStringList({QStringLiteral("13"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"),
                          QStringLiteral("21")}));
    QCOMPARE(values(entries, QStringLiteral("SplitNr")),
             QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                          QStringLiteral("5")}));

    // The thumbnail address is taken out of the object first, because its host is not fixed. What
    // remains can then be compared as a whole, which also catches unexpected extra keys.
    QJsonObject first = entries.at(1).toObject();
    const QString thumbnail = first.take(QStringLiteral("ThumbFilePath")).toString();
    QVERIFY2(thumbnail.startsWith(QLatin1String("http://"))
                 && thumbnail.endsWith(QStringLiteral(":%1/thumbnails/42.JPG").arg(expectedPublic)),
             qPrintable(thumbnail));
    // The JSON types count in this comparison: BlockID and EventType are numbers, but the IDs of
    // the spot, the screen and split numbers and the Overlay flag are strings.
    const QJsonObject expected{
        {QStringLiteral("BlockID"), 1},
        {QStringLiteral("BlockName"), QStringLiteral("block1")},
        {QStringLiteral("EventType"), 1},
        {QStringLiteral("EventValue"), QString()},
        {QStringLiteral("FileName"), QStringLiteral("_42_clip.png")},
        {QStringLiteral("FilePath"), QStringLiteral("http://127.0.0.1:%1/_42_clip.png").arg(expectedLocal)},
        {QStringLiteral("Overlay"), QStringLiteral("false")},
        {QStringLiteral("ScreenNr"), QStringLiteral("1")},
        {QStringLiteral("SplitNr"), QStringLiteral("1")},
        {QStringLiteral("SpotID"), QStringLiteral("111")},
        {QStringLiteral("SpotInstanceID"), QStringLiteral("11")},
        {QStringLiteral("SpotName"), QStringLiteral("spot11")}};
    QCOMPARE(first, expected);
    const QJsonObject event = entries.at(0).toObject();
    // The event block has type 8 where the loop block above has type 1.
    QCOMPARE(event.value(QStringLiteral("EventType")).toInt(), 8);
    QCOMPARE(event.value(QStringLiteral("EventValue")).toString(), QStringLiteral("door"));
    QCOMPARE(event.value(QStringLiteral("Overlay")).toString(), QStringLiteral("true"));
    // No file id, or an id without a thumbnail file: no address.
    const QStringList thumbnails = values(entries, QStringLiteral("ThumbFilePath"));
    // Joined, the four texts are empty only if each of them is. Index 1 is left out because it is
    // the spot with the thumbnail.
    QCOMPARE(thumbnails.at(0) + thumbnails.at(2) + thumbnails.at(3) + thumbnails.at(4), QString());

    // A call without an argument gives the same text as one with false, and
    // GetProgramSchemaValidated the same as one with true.
    QCOMPARE(call(QStringLiteral("GetProgramSchema"), {}).arguments().value(0), all.arguments().value(0));
    const QDBusMessage validated = call(QStringLiteral("GetProgramSchemaValidated"), {});
    QCOMPARE(validated.arguments().value(0), call(QStringLiteral("GetProgramSchema"), {true}).arguments().value(0));
    // The future block instance and the spot whose media are missing go.
    QCOMPARE(values(json(validated).array(), QStringLiteral("SpotInstanceID")),
             QStringList({QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("21")}));
}

void TestPlayerDetails::tagsForSpots()
{
    FakeWorker worker;
    fillWorker(worker);
    m_details->registerWindowWorker(1, &worker);
    const QJsonArray entries = json(call(QStringLiteral("GetTagsForSpots"), {})).array();
    // The same spots in the same order as in the full program schema, so the tags are not limited
    // to spots that can play now.
    QCOMPARE(values(entries, QStringLiteral("SpotInstanceID")),
             QStringList({QStringLiteral("13"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"),
                          QStringLiteral("21")}));
    // The tags come sorted by name, colour before weather, although the playlist has them the
    // other way round. The playsIfNoTagIsSet attribute does not appear in the answer.
    const QByteArray expected = R"({"LiveTags": [{"Name": "colour", "Values": ["red"]},
                                                 {"Name": "weather", "Values": ["rain"]}],
                                    "SpotID": "111", "SpotInstanceID": "11",
                                    "SpotTags": [{"Name": "shop", "Values": ["north"]}]})";
    QCOMPARE(entries.at(1).toObject(), QJsonDocument::fromJson(expected).object());
    // Spot 12 has no tags but keeps its entry, and both of its lists read as empty.
    const QJsonObject untagged = entries.at(2).toObject();
    QCOMPARE(untagged.value(QStringLiteral("LiveTags")).toArray(), QJsonArray());
    QCOMPARE(untagged.value(QStringLiteral("SpotTags")).toArray(), QJsonArray());
}

void TestPlayerDetails::playerInfo_data()
{
    QTest::addColumn<bool>("firstInstance");
    QTest::newRow("first instance: wrapped in screens") << true;
    QTest::newRow("other instance: its own object") << false;
}

void TestPlayerDetails::playerInfo()
{
    QFETCH(bool, firstInstance);
    FakeWorker worker;
    fillWorker(worker);
    // The splits are given their players here, because the test never starts playback and the
    // answer is expected to list them.
    for (AbstractSplit *split : worker.allSplits())
        split->createPlayers();
    m_details->registerWindowWorker(1, &worker);
    // The flag is captured by value, since the function is stored in the lasting details object.
    // It is reset right after the call, before a failing check can leave the test and affect the
    // next one.
    m_details->setFirstInstanceSource([firstInstance] { return firstInstance; });
    const QJsonObject answer = json(call(QStringLiteral("GetPlayerInfo"), {})).object();
    m_details->setFirstInstanceSource([] { return true; });

    QJsonObject own = answer;
    // The first instance answers for all screens and puts the objects into a "screens" list;
    // another instance returns its own object bare. From here on both rows check the same object.
    if (firstInstance) {
        QCOMPARE(answer.keys(), QStringList{QStringLiteral("screens")});
        const QJsonArray screens = answer.value(QStringLiteral("screens")).toArray();
        // Screens 2 and 3 have no player process: only the own object.
        QCOMPARE(screens.size(), 1);
        own = screens.at(0).toObject();
    }
    QCOMPARE(own.value(QStringLiteral("screenGroupName")).toString(), QStringLiteral("Lobby"));
    QCOMPARE(own.value(QStringLiteral("screenNr")).toInt(), 1);
    const QJsonArray splits = own.value(QStringLiteral("splits")).toArray();
    // Unlike the program schema, this answer does include the overlay, with split number -1, after
    // the normal and the audio split.
    QCOMPARE(values(splits, QStringLiteral("splitNr")),
             QStringList({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("-1")}));
    QCOMPARE(values(splits, QStringLiteral("isAudioSplit")),
             QStringList({QStringLiteral("false"), QStringLiteral("true"), QStringLiteral("false")}));
    QCOMPARE(values(splits, QStringLiteral("isOverlay")),
             QStringList({QStringLiteral("false"), QStringLiteral("false"), QStringLiteral("true")}));
    const QJsonObject split = splits.at(0).toObject();
    QCOMPARE(split.value(QStringLiteral("currentPlayerID")).toInt(), 0);
    QCOMPARE(split.value(QStringLiteral("nextPlayerID")).toInt(), 0);
    const QJsonArray players = split.value(QStringLiteral("players")).toArray();
    // Compared with the split's own player list, so the test does not depend on how many players a
    // split creates.
    QCOMPARE(players.size(), worker.m_splits.at(0)->players().size());
    QVERIFY(!players.isEmpty());
    const QJsonObject player = players.at(0).toObject();
    QCOMPARE(player.value(QStringLiteral("playerType")).toString(), QStringLiteral("ImagePlayerController"));
    QCOMPARE(player.value(QStringLiteral("id")).toInt(), worker.m_splits.at(0)->players().at(0)->getPlayerId());
    // The state is given by name, and a player that has not been started is idle.
    QCOMPARE(player.value(QStringLiteral("currentState")).toString(), QStringLiteral("m_idle"));
    QCOMPARE(player.value(QStringLiteral("duration")).type(), QJsonValue::Double);
    QCOMPARE(player.value(QStringLiteral("playtime")).toDouble(), 0.0);
}

// The information model's retriever thread starts here; the process must
// still end cleanly (it is stopped before the application goes).
void TestPlayerDetails::cpuUsage()
{
    const QDBusMessage reply = call(QStringLiteral("getCpuUsage"), {});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The load differs from run to run, so only the type of the answer can be checked.
    QCOMPARE(reply.arguments().value(0).type(), QVariant::Double);
}

OV_TEST_MAIN(TestPlayerDetails)
#include "tst_playerdetails.moc"

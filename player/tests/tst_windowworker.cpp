/*
 * Runs the real player as a child process on a private session bus and a virtual X display, and
 * checks through its log and its D-Bus replies which playlist files it applies. The helpers build
 * playlist XML and make the bus calls. A case stores settings and files first, then starts its
 * player, waits for the start's "Applying new playlist" and only then changes something. Output is
 * searched from the player's start, so a count of 1 for that line means nothing has been applied
 * since. Bus and display are shared by the cases, while init() resets policy and default playlist
 * before each.
 */
#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

QString defaultPlaylist()
{
    return QString::fromStdString(paths::getDefaultPlaylistFile(1));
}

// A playlist of one image spot whose picture is present, told apart by its
// screen group.
QByteArray playlistOf(const QString &group)
{
    // 7 is the spot's ID, which the player reports back as SpotID; its picture m7.png is written
    // by initTestCase().
    corefixture::BlockSpec block = corefixture::simpleBlock(0, {7});
    return corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}, group).toUtf8();
}

QString playlistFile(const QString &name)
{
    return QString::fromStdString(paths::getPlaylistFile(name.toStdString()));
}

// Split 0 loops an image and plays another one on the start-stop event
// "door".
QByteArray eventPlaylist(const QString &group)
{
    corefixture::BlockSpec loop = corefixture::simpleBlock(0, {7});
    // A different ID from the loop's, so that SpotID 8 in a reply proves the event's spot is
    // playing.
    corefixture::BlockSpec event = corefixture::simpleBlock(1, {8});
    event.trigger = corefixture::eventTrigger(QStringLiteral("StartStopEvent"),
                                              corefixture::parameter(QStringLiteral("StartLoop"), QStringLiteral("door")));
    // Both blocks sit in one inner list and so share split 0; triggeringPlaylist() uses two inner
    // lists for two splits.
    return corefixture::playlistXml({corefixture::SplitSpec()}, {{loop, event}}, group).toUtf8();
}

// Two splits side by side: split 1 shows an image; split 2 shows one for the
// given seconds and then a trigger spot naming the playlist "next".
QByteArray triggeringPlaylist(int seconds)
{
    corefixture::BlockSpec still = corefixture::simpleBlock(0, {7});
    corefixture::BlockSpec sequence = corefixture::simpleBlock(1, {17, 18});
    // No picture is written for spot 17, so it borrows m7.png; without a present file the sequence
    // would not show the image it is meant to.
    sequence.instances[0].spots[0].file = QStringLiteral("m7.png");
    sequence.instances[0].spots[0].duration = seconds;
    // The base name must match the playlist file "next" that triggerPlaylist() writes.
    sequence.instances[0].spots[1].file = QStringLiteral("next.trigger");
    sequence.instances[0].spots[1].type = 5;
    QString xml = corefixture::playlistXml({corefixture::SplitSpec()}, {{still}, {sequence}}, QStringLiteral("main"));
    // The range starts at the opening tag and stops before the closing one. The replacement
    // therefore brings its own opening tag but no closing tag. Both tags have to be in the
    // generated XML, since the positions are used unchecked.
    const int from = xml.indexOf(QLatin1String("<ScreenDefinition>"));
    const int to = xml.indexOf(QLatin1String("</ScreenDefinition>"));
    // The first arg() fills both places of %1 and the second fills %2: leaf.arg(2).arg(1) gives nr
    // 2, name split2 and psID 1. Two leaves of 960 make up the root's width of 1920.
    const QString leaf = QStringLiteral("<SplitScreen nr=\"%1\" name=\"split%1\" widthRatio=\"960\" heightRatio=\"1080\" "
                                        "splitting=\"None\" splitType=\"Default\" psID=\"%2\"/>");
    xml.replace(from, to - from,
                QStringLiteral("<ScreenDefinition><SplitScreen nr=\"0\" name=\"root\" widthRatio=\"1920\" "
                               "heightRatio=\"1080\" splitting=\"Vertical\" splitType=\"Default\" psID=\"-1\" "
                               "child1Nr=\"1\" child2Nr=\"2\"/>")
                        + leaf.arg(1).arg(0) + leaf.arg(2).arg(1));
    return xml.toUtf8();
}

// Blocks for up to 10 s and hands back the reply's first argument. value(0) yields an invalid
// QVariant when the reply has none, so a comparison with true fails instead of reading out of
// range.
QVariant control(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.Control"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).arguments().value(0);
}

// Asks the player what a split is playing. A reply that is not a JSON object gives an empty
// object, whose ErrorMessage is undefined rather than null. Callers can therefore poll for
// isNull(): it holds only once a reply carries an explicit null, not while the player is still
// unable to answer.
QJsonObject currentPlaylist(int splitNr = 0)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.Details"),
                                                       QStringLiteral("GetCurrentPlaylist"));
    call.setArguments({1, splitNr, true});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
}

} // namespace

// The window worker in the running player: which playlists it applies and
// which it refuses.
class TestWindowWorker : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the cases, and init() before each test function and each data
    // row.
    void initTestCase();
    void init();
    void refreshPolicyNoneRefusesNewPlaylists();
    void invalidPlaylistKeepsTheSplits();
    void noEventWaitsForTheEventsEnd();
    void triggerPlaylist_data();
    void triggerPlaylist();

private:
    QProcessEnvironment environment() const;

    // Members of the test object, so both outlive the players, which are locals of the cases.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
};

void TestWindowWorker::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_x = std::make_unique<ov::test::XvfbDisplay>(
            QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    // One image is filled and saved twice. The fill is needed because a new QImage holds
    // uninitialised pixels.
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QDir().mkpath(corefixture::mediaDir());
    QVERIFY(picture.save(corefixture::mediaDir() + QStringLiteral("m7.png"), "PNG"));
    picture.fill(Qt::darkRed);
    QVERIFY(picture.save(corefixture::mediaDir() + QStringLiteral("m8.png"), "PNG"));
}

void TestWindowWorker::init()
{
    // Every case starts from the built-in default and the default policy
    // (named: the settings writer keeps what an earlier case stored).
    QFile::remove(defaultPlaylist());
    PlayerProcess::storeSettings({{QStringLiteral("PLAYLIST_REFRESH"), QStringLiteral("ALWAYS")}});
}

// Points a player at the test's display and bus, so that it meets neither the desktop nor the
// session bus of the machine.
QProcessEnvironment TestWindowWorker::environment() const
{
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    return env;
}

// The default playlist was removed by init(), so the player starts with its built-in one, whose
// spot is called "Default". A file written later has to be refused and that spot has to stay.
void TestWindowWorker::refreshPolicyNoneRefusesNewPlaylists()
{
    PlayerProcess::storeSettings({{QStringLiteral("PLAYLIST_REFRESH"), QStringLiteral("NONE")}});
    PlayerProcess player({}, environment());
    // The start's read is forced: applied whatever the policy.
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output().right(800)));
    // The log line alone does not show that the bus interface answers; the new file is written
    // once it reports a playlist without an error.
    QTRY_VERIFY_WITH_TIMEOUT(currentPlaylist().value(QStringLiteral("ErrorMessage")).isNull(), 10000);
    corefixture::writeFile(defaultPlaylist(), playlistOf(QStringLiteral("second")));
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying of new playlist '%1' has been prohibited.")
                                          .arg(defaultPlaylist())),
             qPrintable(player.output().right(800)));
    // Checked after the refusal was logged, when the decision about the new file has been taken.
    QVERIFY2(player.output().count(QStringLiteral("Applying new playlist")) == 1, qPrintable(player.output().right(1500)));
    // Still the default's spot.
    QCOMPARE(currentPlaylist().value(QStringLiteral("CurrentSpot")).toObject().value(QStringLiteral("SpotName")),
             QJsonValue(QStringLiteral("Default")));
    player.terminate();
    QVERIFY2(player.waitForExit() == 0, qPrintable(player.output().right(1500)));
}

void TestWindowWorker::invalidPlaylistKeepsTheSplits()
{
    PlayerProcess player({}, environment());
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output().right(800)));
    QTRY_VERIFY_WITH_TIMEOUT(currentPlaylist().value(QStringLiteral("ErrorMessage")).isNull(), 10000);
    // Both elements are left open, so the text is not well-formed XML.
    corefixture::writeFile(defaultPlaylist(), QByteArrayLiteral("<Playlist><ScreenDefinition>"));
    QVERIFY2(player.waitForOutput(QStringLiteral("Won't load invalid playlist '%1").arg(defaultPlaylist())),
             qPrintable(player.output().right(800)));
    // One reply serves both checks, so they describe the same moment.
    const QJsonObject current = currentPlaylist();
    QVERIFY(current.value(QStringLiteral("ErrorMessage")).isNull());
    QCOMPARE(current.value(QStringLiteral("CurrentSpot")).toObject().value(QStringLiteral("SpotName")),
             QJsonValue(QStringLiteral("Default")));
    // A valid playlist after it is applied as usual.
    corefixture::writeFile(defaultPlaylist(), playlistOf(QStringLiteral("repaired")));
    // 2 is the start's playlist plus the repaired one. Had the invalid file been applied too, the
    // count would reach 3.
    QTRY_COMPARE_WITH_TIMEOUT(player.output().count(QStringLiteral("Applying new playlist")), 2, 10000);
    player.terminate();
    QVERIFY2(player.waitForExit() == 0, qPrintable(player.output().right(1500)));
}

void TestWindowWorker::noEventWaitsForTheEventsEnd()
{
    PlayerProcess::storeSettings({{QStringLiteral("PLAYLIST_REFRESH"), QStringLiteral("noevent")}});
    // Written before the start, so the first playlist applied already knows the event "door".
    corefixture::writeFile(defaultPlaylist(), eventPlaylist(QStringLiteral("first")));
    PlayerProcess player({}, environment());
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output().right(800)));
    QTRY_VERIFY_WITH_TIMEOUT(currentPlaylist().value(QStringLiteral("ErrorMessage")).isNull(), 10000);
    QCOMPARE(control(QStringLiteral("TriggerEvent"), {1, QStringLiteral("door")}), QVariant(true));
    // The new file may be written only once the event's spot is on: under this policy a playlist
    // that arrives with no event running would not be held back.
    QTRY_COMPARE_WITH_TIMEOUT(
            currentPlaylist().value(QStringLiteral("CurrentSpot")).toObject().value(QStringLiteral("SpotID")).toInt(), 8,
            10000);
    corefixture::writeFile(defaultPlaylist(), eventPlaylist(QStringLiteral("second")));
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying of new playlist '%1' has been prohibited.")
                                          .arg(defaultPlaylist())),
             qPrintable(player.output().right(800)));
    QVERIFY2(player.output().count(QStringLiteral("Applying new playlist")) == 1, qPrintable(player.output().right(1500)));
    // The event ends: the refused playlist is read again and applied.
    QCOMPARE(control(QStringLiteral("TriggerEvent"), {2, QString()}), QVariant(true));
    QVERIFY2(player.waitForOutput(QStringLiteral("Retrying previously inhibited playlist refresh")),
             qPrintable(player.output().right(800)));
    // The retry message comes before the result, so the second application is waited for
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(player.output().count(QStringLiteral("Applying new playlist")), 2, 10000);
    player.terminate();
    QVERIFY2(player.waitForExit() == 0, qPrintable(player.output().right(1500)));
}

void TestWindowWorker::triggerPlaylist_data()
{
    QTest::addColumn<bool>("secureSpotMode");
    // Secure spot mode has to be set before the trigger comes: a slow player
    // start must not eat up that margin.
    QTest::addColumn<int>("seconds");
    // The seconds are how long split 2 shows its image before the trigger spot: 4 keeps this row
    // short, while 10 leaves time for the bus calls of the other.
    QTest::newRow("applied under NONE") << false << 4;
    QTest::newRow("ignored in secure spot mode") << true << 10;
}

void TestWindowWorker::triggerPlaylist()
{
    QFETCH(bool, secureSpotMode);
    QFETCH(int, seconds);
    // Both rows run under NONE, so the first shows that a triggered playlist is applied where a
    // changed file would be refused.
    PlayerProcess::storeSettings({{QStringLiteral("PLAYLIST_REFRESH"), QStringLiteral("NONE")}});
    corefixture::writeFile(defaultPlaylist(), triggeringPlaylist(seconds));
    // Has to exist before split 2 reaches its trigger spot.
    corefixture::writeFile(playlistFile(QStringLiteral("next")), playlistOf(QStringLiteral("triggered")));
    PlayerProcess player({}, environment());
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output().right(800)));
    if (secureSpotMode) {
        // Split 1 keeps the spot it plays; the trigger comes from split 2.
        QTRY_COMPARE_WITH_TIMEOUT(
                currentPlaylist(1).value(QStringLiteral("CurrentSpot")).toObject().value(QStringLiteral("SpotID")).toInt(),
                7, 10000);
        QCOMPARE(control(QStringLiteral("SetSecureSpotMode"), {1, 1, true, 600}), QVariant(true));
        // Tells a slow start apart from a real failure: a second application by now means the
        // trigger had already fired, and the checks below would prove nothing.
        QVERIFY2(player.output().count(QStringLiteral("Applying new playlist")) == 1,
                 "the trigger came before secure spot mode was set");
        QVERIFY2(player.waitForOutput(QStringLiteral("Ignoring Trigger due to secure spot mode")),
                 qPrintable(player.output().right(800)));
        QVERIFY2(player.output().count(QStringLiteral("Applying new playlist")) == 1, qPrintable(player.output().right(1500)));
    } else {
        // The full path is needed here, as the shorter text already matches the line from the
        // start.
        QVERIFY2(player.waitForOutput(
                         QStringLiteral("Applying new playlist '%1'.").arg(playlistFile(QStringLiteral("next")))),
                 qPrintable(player.output().right(800)));
    }
    player.terminate();
    QVERIFY2(player.waitForExit() == 0, qPrintable(player.output().right(1500)));
    // init() clears only the default playlist, so this one is removed here.
    QFile::remove(playlistFile(QStringLiteral("next")));
}

OV_TEST_MAIN(TestWindowWorker)
#include "tst_windowworker.moc"

/*
 * Starts a pair of players once on a private bus and X server, then questions both over D-Bus.
 * Each call blocks for its reply, whose first argument is read as a plain value or parsed as JSON
 * text. The tests share the one pair and run in the order of their slots, so a test that changes
 * state undoes it before it ends: secure spot mode is reset, the live tags are cleared and the
 * stopped process is continued. Effects that reach the second process with a delay are polled for,
 * not read once.
 */
#include "playerprocess.h"

#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

const QString firstPlayer = QStringLiteral("com.orvanta.tools.ovPlayer");
const QString secondPlayer = QStringLiteral("com.orvanta.tools.ovPlayer2");

// Returns the whole reply, so a caller can tell an answer from an error by its type. A time-out
// comes back as an error message too, not as an empty reply.
QDBusMessage callPlayer(const QString &name, const QString &interface, const QString &method,
                        const QVariantList &arguments = {}, int timeoutMs = 10000)
{
    // The interface carries the same prefix for both services: a "Details" call to secondPlayer
    // still names com.orvanta.tools.ovPlayer.Details, without the 2 of the service name.
    QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.") + interface, method);
    call.setArguments(arguments);
    // This is the test's own connection, opened at the first use of sessionBus() and kept from
    // then on. It has to lead to the bus whose address initTestCase hands to the players.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
}

// An error reply's text does not parse as JSON and a reply without arguments gives an empty
// string, so both end as a null document, whose array() and object() are empty. Callers that poll
// can simply ask again.
QJsonDocument details(const QString &name, const QString &method, const QVariantList &arguments = {})
{
    return QJsonDocument::fromJson(
            callPlayer(name, QStringLiteral("Details"), method, arguments).arguments().value(0).toString().toUtf8());
}

// Speaks to the first instance alone; what the second makes of a command is read back through
// details(). A reply without arguments gives an invalid QVariant.
QVariant control(const QString &method, const QVariantList &arguments)
{
    return callPlayer(firstPlayer, QStringLiteral("Control"), method, arguments).arguments().value(0);
}

// Keeps the order of the array, so comparing with {1, 2} also checks which screen comes first. An
// entry without a numeric screenNr counts as 0.
QList<int> screenNumbers(const QJsonArray &screens)
{
    QList<int> numbers;
    for (const QJsonValue &screen : screens)
        numbers << screen.toObject().value(QStringLiteral("screenNr")).toInt();
    return numbers;
}

} // namespace

// Two player processes on the two displays of one X server, as a box with two
// displays runs them: the first instance repeats shared state to the second
// and merges the second's answers into its own.
class TestPlayerProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void secureSpotModeRefusals();
    void currentPlaylistOfAMissingScreen();
    void liveTagsReachTheSecondProcess();
    void programSchemaCoversBothScreens();
    void playerInfoWithAStoppedPeer();

private:
    // Members are destroyed in reverse order, so what is left after cleanupTestCase goes in the
    // right sequence: the X server first, then the bus.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    std::unique_ptr<ov::test::MonitorLayout> m_layout;
    std::unique_ptr<PlayerProcess> m_first;
    std::unique_ptr<PlayerProcess> m_second;
};

void TestPlayerProcesses::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // The system counts the displays by their RandR monitors; this Qt makes
    // no screen of a monitor without an output, but one of each X screen.
    // Two X screens give the players their two windows, the two monitors on
    // the first give the system its display count.
    m_x = std::make_unique<ov::test::XvfbDisplay>(
            QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x360x24"),
                        QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("640x360x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    // The two monitors split the first 640 pixel wide X screen without overlap: A covers columns 0
    // to 319, B 320 to 639.
    m_layout = std::make_unique<ov::test::MonitorLayout>(
            m_x->display(), QList<ov::test::MonitorLayout::Monitor>{{QStringLiteral("A"), QRect(0, 0, 320, 360)},
                                                                    {QStringLiteral("B"), QRect(320, 0, 320, 360)}});
    QVERIFY(m_layout->isOk());
    // Has to come before the two processes below, which start as soon as they are constructed.
    PlayerProcess::storeSettings();
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    m_first = std::make_unique<PlayerProcess>(QStringList(), env);
    // The option counts from 0 while the answers count from 1: this process, given 1, reports
    // itself as screen 2.
    m_second = std::make_unique<PlayerProcess>(QStringList{QStringLiteral("-n"), QStringLiteral("1")}, env);
    for (PlayerProcess *player : {m_first.get(), m_second.get()}) {
        // The output is logged before the check, since a failing QVERIFY leaves the function at
        // once.
        const bool applied = player->waitForOutput(QStringLiteral("Applying new playlist"));
        if (!applied) {
            for (const QString &line : player->output().split(QLatin1Char('\n')))
                qInfo("player: %s", qUtf8Printable(line));
        }
        QVERIFY(applied);
    }
    // Checked once without waiting: both names are expected to be taken by the time a player logs
    // its playlist.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(firstPlayer));
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(secondPlayer));
}

void TestPlayerProcesses::cleanupTestCase()
{
    // A pointer is still null if initTestCase failed before making that player.
    for (PlayerProcess *player : {m_first.get(), m_second.get()}) {
        if (!player)
            continue;
        ::kill(pid_t(player->pid()), SIGCONT);
        // A stopped process acts on a request to end once it runs again, hence the SIGCONT first;
        // a running one is not disturbed by it.
        player->terminate();
        QCOMPARE(player->waitForExit(), 0);
    }
    m_first.reset();
    m_second.reset();
    m_layout.reset();
}

void TestPlayerProcesses::secureSpotModeRefusals()
{
    // The default playlist's only split has the number 0.
    QCOMPARE(control(QStringLiteral("SetSecureSpotMode"), {1, 0, true, 60}), QVariant(true));
    QCOMPARE(control(QStringLiteral("PlayNextSpot"), {1, 0}), QVariant(false));
    // The log line ties the refusal to the mode, as false alone could have another cause.
    QVERIFY2(m_first->waitForOutput(QStringLiteral("Ignored PlayNextSpot call due to secure spot mode")),
             qPrintable(m_first->output().right(3000)));
    // Called directly because the reply is a plain bool, not the JSON text that details() parses.
    QCOMPARE(callPlayer(firstPlayer, QStringLiteral("Details"), QStringLiteral("hasSecureSpotModeEnabled"))
                     .arguments()
                     .value(0),
             QVariant(true));
    // The same PlayNextSpot call now succeeds, which shows that the mode alone held it back.
    QCOMPARE(control(QStringLiteral("ResetSecureSpots"), {}), QVariant(true));
    QCOMPARE(control(QStringLiteral("PlayNextSpot"), {1, 0}), QVariant(true));
    QCOMPARE(control(QStringLiteral("TriggerEvent"), {5, QStringLiteral("door")}), QVariant(false));
    QCOMPARE(control(QStringLiteral("ScreenSaver"), {7}), QVariant(false));
}

void TestPlayerProcesses::currentPlaylistOfAMissingScreen()
{
    // Compared as raw text, since parsing it would lose the indentation and the final line break
    // that are part of the expected answer.
    const QString answer = callPlayer(firstPlayer, QStringLiteral("Details"), QStringLiteral("GetCurrentPlaylist"),
                                      {7, 1, false})
                                   .arguments()
                                   .value(0)
                                   .toString();
    QCOMPARE(answer, QStringLiteral("{\n    \"ErrorMessage\": \"No WindowWorker found for screen 7\"\n}\n"));
    // The second process knows its own screen; its split has a queue once
    // its ticks started.
    const auto own = [] { return details(secondPlayer, QStringLiteral("GetCurrentPlaylist"), {2, 0, true}).object(); };
    // isNull() holds for a member that is present with the value null. A missing key is undefined
    // instead, so the empty object of a failed call does not pass and the poll goes on.
    QTRY_VERIFY_WITH_TIMEOUT(own().value(QStringLiteral("ErrorMessage")).isNull(), 10000);
    QCOMPARE(own().value(QStringLiteral("Spotlist")).toArray().size(), 1);
}

void TestPlayerProcesses::liveTagsReachTheSecondProcess()
{
    QCOMPARE(control(QStringLiteral("SetLiveTag"),
                     {QStringLiteral("c"), QStringList{QStringLiteral("red"), QStringLiteral("red"),
                                                       QStringLiteral("blue")}}),
             QVariant(true));
    // The first instance repeats the tag without waiting for the second.
    const auto secondValues = [] {
        // One answer is kept for both the emptiness test and the read, as a second call could
        // already return something else.
        const QJsonArray tags = details(secondPlayer, QStringLiteral("GetLiveTags")).array();
        return tags.isEmpty() ? QJsonArray() : tags.at(0).toObject().value(QStringLiteral("Values")).toArray();
    };
    // Three values were sent, red twice, and two are expected: the duplicate is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(secondValues().size(), 2, 10000);
    QCOMPARE(details(secondPlayer, QStringLiteral("GetLiveTags")).array().at(0).toObject().value(QStringLiteral("Name")),
             QJsonValue(QStringLiteral("c")));
    QCOMPARE(control(QStringLiteral("ClearLiveTags"), {}), QVariant(true));
    QTRY_VERIFY_WITH_TIMEOUT(details(secondPlayer, QStringLiteral("GetLiveTags")).array().isEmpty(), 10000);
}

void TestPlayerProcesses::programSchemaCoversBothScreens()
{
    // ScreenNr is a string in these answers, unlike the numeric screenNr of GetPlayerInfo, which
    // screenNumbers() reads. A number here would come out as an empty string.
    const auto screensOf = [](const QJsonArray &entries) {
        QStringList screens;
        for (const QJsonValue &entry : entries)
            screens << entry.toObject().value(QStringLiteral("ScreenNr")).toString();
        return screens;
    };
    const QStringList both{QStringLiteral("1"), QStringLiteral("2")};
    QCOMPARE(screensOf(details(firstPlayer, QStringLiteral("GetProgramSchema"), {false}).array()), both);
    QCOMPARE(screensOf(details(firstPlayer, QStringLiteral("GetProgramSchemaValidated")).array()), both);
    QCOMPARE(details(firstPlayer, QStringLiteral("GetTagsForSpots")).array().size(), 2);
    // The second process answers for its own screen only.
    QCOMPARE(screensOf(details(secondPlayer, QStringLiteral("GetProgramSchema"), {false}).array()),
             QStringList{QStringLiteral("2")});
}

void TestPlayerProcesses::playerInfoWithAStoppedPeer()
{
    // The complete answer is checked first, so that a screen missing later can be put down to the
    // stopped process.
    const QJsonObject merged = details(firstPlayer, QStringLiteral("GetPlayerInfo")).object();
    QCOMPARE(screenNumbers(merged.value(QStringLiteral("screens")).toArray()), QList<int>({1, 2}));
    const QJsonObject screen = merged.value(QStringLiteral("screens")).toArray().at(0).toObject();
    QCOMPARE(screen.value(QStringLiteral("screenGroupName")).toString(), QStringLiteral("DefaultContent"));
    QCOMPARE(screen.value(QStringLiteral("splits")).toArray().size(), 2); // the split and the overlay
    // The second answers with its own object, not wrapped.
    QCOMPARE(details(secondPlayer, QStringLiteral("GetPlayerInfo")).object().value(QStringLiteral("screenNr")).toInt(),
             2);

    // SIGSTOP leaves the process alive with its bus connection open, so its name stays registered
    // while calls to it go unanswered.
    QCOMPARE(::kill(pid_t(m_second->pid()), SIGSTOP), 0);
    // Well within this call's own time-out: the merge gives up on the
    // stopped process and answers with the first screen alone.
    const QDBusMessage reply = callPlayer(firstPlayer, QStringLiteral("Details"), QStringLiteral("GetPlayerInfo"), {},
                                          10000);
    // Continued before the reply is examined: a failed comparison leaves the function and would
    // otherwise leave the process stopped.
    QCOMPARE(::kill(pid_t(m_second->pid()), SIGCONT), 0);
    // The type tells a real answer from this call's own time-out, which details() would turn into
    // an empty object.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QJsonObject partial = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
    QCOMPARE(screenNumbers(partial.value(QStringLiteral("screens")).toArray()), QList<int>{1});
    // Once running again, the second is back in the answer.
    QTRY_COMPARE_WITH_TIMEOUT(
            screenNumbers(details(firstPlayer, QStringLiteral("GetPlayerInfo")).object().value(QStringLiteral("screens")).toArray()),
            QList<int>({1, 2}), 10000);
}

OV_TEST_MAIN(TestPlayerProcesses)
#include "tst_playerprocesses.moc"

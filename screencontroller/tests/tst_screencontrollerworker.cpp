/*
 * Runs a ScreenControllerWorker in the test's own thread and checks which screens it tracks, what
 * it signals on a tick and which player calls reach the watchdog. The one-time setup builds the
 * private bus, the fake watchdog, the logging display tools and a fixed clock, and the tests share
 * them. A test puts settings, playtimes files and the list of displays in place, starts the worker
 * and then calls its methods directly, so nothing depends on a timer's next run. Afterwards
 * cleanup() destroys the worker, resets what was changed and drops recorded calls, so the next
 * test counts only its own.
 */
#include "base/paths.h"
#include "bus/overseerclient.h"
#include "displaytools.h"
#include "screencontroller/displaydevicelist.h"
#include "screencontroller/rs232configuration.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollertiming.h"
#include "screencontroller/screencontrollerworker.h"
#include "screencontroller/screeninfo.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "xvfbmonitorsmain.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The worker in this process, under Xvfb split into two monitors "A" (left)
// and "B" (right), on a private bus without a watchdog.
class TestScreenControllerWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void defaultsGiveTwoUndefinedScreens();
    void controlTypeIsComparedExactly();
    void screensWantingDifferentStatesAreNotSame();
    void orientationChangeIsSeenOnTheNextTick();
    void displayGoneWhileOffKeepsItsController();
    void displayGoneWhileOnRebuildsTheList();
    void orientation_data();
    void orientation();
    void restartAfterRotation_data();
    void restartAfterRotation();
    void invalidFirstControllerLeavesTheOthersAlone();

private:
    void startWorker();
    static void store(const QString &key, const QString &value);
    static void writeFile(const QString &path, const QByteArray &content);
    static void offTodayFor(int screen);
    // The player calls the fake watchdog got since the last time, up to a
    // marker sent now on the same connection ("startTool ovPlayer2" ...).
    QStringList playerCalls();
    static qint64 blackScreenOf(int screen);

    // Members are destroyed in reverse order, so the bus, declared first, goes last, after the
    // worker and the fake watchdog.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    RecordingMachineControl m_machine;
    // Null until startWorker(); made anew by each test and destroyed in cleanup().
    std::unique_ptr<ScreenControllerWorker> m_worker;
};

namespace {

// Playtimes in these tests are dated the day after this, so a screen with such a file has nothing
// to play "now".
const QDateTime noon(QDate(2026, 12, 26), QTime(12, 0));

} // namespace

void TestScreenControllerWorker::initTestCase()
{
    // Qt needs these types registered under their names before signals carrying them can be queued
    // or recorded by a QSignalSpy.
    qRegisterMetaType<ScreenController::ScreenType>("ScreenController::ScreenType");
    qRegisterMetaType<RS232Configuration>("RS232Configuration");
    // The bus must run before the watchdog, which receives its calls over it.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>();
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
    QVERIFY(displaytools::install());
    screencontrollerclock::setNowForTesting(noon);
    // Serial screens are switched on at start-up; no need to wait for them.
    screencontrollertiming::setIdentificationMsForTesting(10);
    ScreenControllerConfig::instance();
}

// Empties the settings table and reads it again; without the second step the shared config would
// not be brought in line with the emptied table.
void TestScreenControllerWorker::init()
{
    ScreenControllerConfig *config = ScreenControllerConfig::instance();
    QSqlQuery(config->database()).exec(QStringLiteral("DELETE FROM settings"));
    config->readFromDatabase();
}

void TestScreenControllerWorker::cleanup()
{
    if (m_worker) {
        // Fetch the ScreenInfo while the worker can still hand it out. It outlives the worker, so
        // it is deleted here, and only after the worker that uses it.
        ScreenInfo *info = m_worker->screenInfo();
        m_worker.reset();
        delete info;
    }
    // A playtimes file left behind would make that screen want to be off in the next test as well.
    for (int screen : {1, 2})
        QFile::remove(QString::fromStdString(paths::getPlaytimesFile(screen)));
    // These are the settings the tests change. They get plain values through the same path the
    // tests use, and the read below brings them into the shared config.
    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Undefined"));
    store(QStringLiteral("ORIENTATION"), QStringLiteral("0"));
    store(QStringLiteral("ORIENTATION_2"), QStringLiteral("0"));
    ScreenControllerConfig::instance()->readFromDatabase();
    // Some tests install a function that refers to a local list, which no longer exists here, so
    // it must be replaced before anything asks for the displays again.
    displaydevicelist::setForTesting({});
    displaytools::clearLog();
    m_machine.calls.clear();
    // Drop what the watchdog got meanwhile.
    playerCalls();
}

// start() does its work before it returns, so callers look at the controllers straight away.
// Settings that matter at start-up have to be stored and read into the shared config before this
// call.
void TestScreenControllerWorker::startWorker()
{
    m_worker = std::make_unique<ScreenControllerWorker>();
    m_worker->start();
}

// The shared config does not follow by itself: the new value is seen after readFromDatabase() or
// on the worker's next tick.
void TestScreenControllerWorker::store(const QString &key, const QString &value)
{
    // As the agent or the settings editor would: another connection, straight
    // into the store.
    ScreenControllerConfig writer;
    QVERIFY(writer.updateDbSetting(key, value, QStringLiteral("ScreenController")));
    writer.removeConnection();
}

// By default a failed check here returns from this helper alone: the calling test is marked as
// failed but carries on.
void TestScreenControllerWorker::writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Closed, and so flushed, when it goes out of scope, which is before the worker reads the
    // playtimes.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestScreenControllerWorker::defaultsGiveTwoUndefinedScreens()
{
    startWorker();
    const QList<ScreenController *> &controllers = m_worker->controllers();
    QCOMPARE(controllers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        ScreenController *controller = controllers.at(i);
        // Screen numbers start at 1, list positions at 0: "A" at position 0 is screen 1, "B" at
        // position 1 is screen 2.
        QCOMPARE(controller->screenNumber(), i + 1);
        QCOMPARE(controller->screenIdentifier(), i == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        QCOMPARE(controller->screenType(), ScreenController::Undefined);
        QVERIFY(controller->valid());
        QVERIFY(controller->active());
        QCOMPARE(ScreenControllerConfig::instance()->screenString(QStringLiteral("VCP_POWER_OFF"), i + 1),
                 QStringLiteral("OFF"));
        QCOMPARE(ScreenControllerConfig::instance()->screenInt(QStringLiteral("ORIENTATION"), i + 1), 0);
    }
    QCOMPARE(m_worker->screenInfo()->getNrOfScreens(), 2);
}

// Case matters: "Rs232" selects the serial type, while "rs232" matches nothing and falls back to
// Undefined. The pointer taken before the first tick is used to the end, because a new type is
// applied to the existing controller and does not replace it.
void TestScreenControllerWorker::controlTypeIsComparedExactly()
{
    startWorker();
    ScreenController *first = m_worker->controllers().at(0);
    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Rs232"));
    m_worker->work();
    QCOMPARE(first->screenType(), ScreenController::RS232);
    // No command file: kept, but not switched.
    QVERIFY(!first->valid());
    QCOMPARE(first->status(), -1);

    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("rs232"));
    m_worker->work();
    QCOMPARE(first->screenType(), ScreenController::Undefined);
    QVERIFY(first->valid());
}

// Screen 1 has a playtime, but only for tomorrow, so it should be off at noon today; screen 2 has
// no file and should be on. One tick therefore has to switch them in opposite directions.
void TestScreenControllerWorker::screensWantingDifferentStatesAreNotSame()
{
    const QString d = noon.date().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    writeFile(QString::fromStdString(paths::getPlaytimesFile(1)),
              QStringLiteral("<PlayTimes><PlayTime PlayDate=\"%1 00:00:00\" PlayFrom=\"%1 08:00:00\" "
                             "PlayTo=\"%1 20:00:00\"/></PlayTimes>")
                  .arg(d)
                  .toUtf8());
    startWorker();
    ScreenController *first = m_worker->controllers().at(0);
    ScreenController *second = m_worker->controllers().at(1);
    // Connected after the start and before the tick, so the counts below cover this one tick.
    QSignalSpy firstOff(first, &ScreenController::doScreenOff);
    QSignalSpy firstOn(first, &ScreenController::doScreenOn);
    QSignalSpy secondOn(second, &ScreenController::doScreenOn);
    QSignalSpy ticks(m_worker.get(), &ScreenControllerWorker::tickDone);
    m_worker->work();

    QCOMPARE(firstOn.count(), 0);
    QCOMPARE(firstOff.count(), 1);
    QCOMPARE(firstOff.at(0).at(0).toString(), QStringLiteral("A"));
    // The third argument tells whether the screens want the same state; here it is false in both
    // signals.
    QCOMPARE(firstOff.at(0).at(2).toBool(), false);
    QCOMPARE(secondOn.count(), 1);
    QCOMPARE(secondOn.at(0).at(2).toBool(), false);
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(ticks.at(0).at(0).toBool(), true); // anySwitched
    QCOMPARE(ticks.at(0).at(2).toBool(), true); // anySwitchedOn
}

// The tick's second flag reports a rotation, and only once: false before the change, true on the
// tick that finds 90 in the store, false again on the next. The store is not read by hand here,
// because the tick does that.
void TestScreenControllerWorker::orientationChangeIsSeenOnTheNextTick()
{
    startWorker();
    QSignalSpy ticks(m_worker.get(), &ScreenControllerWorker::tickDone);
    m_worker->work();
    store(QStringLiteral("ORIENTATION_2"), QStringLiteral("90"));
    m_worker->work();
    m_worker->work();
    QCOMPARE(ticks.count(), 3);
    QCOMPARE(ticks.at(0).at(1).toBool(), false);
    QCOMPARE(ticks.at(1).at(1).toBool(), true);
    QCOMPARE(ticks.at(2).at(1).toBool(), false);
}

// Writes one playtime for 27 December, 08:00 to 20:00. The file exists but does not cover noon on
// the 26th, so the screen should be off; with no file at all it would be on.
void TestScreenControllerWorker::offTodayFor(int screen)
{
    const QString d = noon.date().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    writeFile(QString::fromStdString(paths::getPlaytimesFile(screen)),
              QStringLiteral("<PlayTimes><PlayTime PlayDate=\"%1 00:00:00\" PlayFrom=\"%1 08:00:00\" "
                             "PlayTo=\"%1 20:00:00\"/></PlayTimes>")
                  .arg(d)
                  .toUtf8());
}

QStringList TestScreenControllerWorker::playerCalls()
{
    // Messages from one connection arrive in the order they were sent, so once the marker is seen,
    // every earlier call has been seen too.
    OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("marker"));
    QStringList calls;
    for (;;) {
        const QString call = m_overseer->waitForCall(QString());
        // An empty answer means no further call came; what was collected so far is returned.
        if (call.isEmpty() || call.startsWith(QLatin1String("heartbeat marker ")))
            return calls;
        // Other calls, such as ordinary heartbeats, are skipped. The caller suffix is cut off so
        // that tests can compare whole strings; without one, indexOf() gives -1 and left(-1) keeps
        // the full text.
        if (call.startsWith(QLatin1String("startTool ")) || call.startsWith(QLatin1String("stopTool "))
            || call.startsWith(QLatin1String("restartTool ")) || call.startsWith(QLatin1String("inhibitChecking ")))
            calls << call.left(call.indexOf(QLatin1String(" caller=")));
    }
}

// Gives the process id of the latest black screen started for this screen, or 0 if there was none.
// It searches from the end because a screen may have had several; value(0) yields an empty string
// for a start without arguments.
qint64 TestScreenControllerWorker::blackScreenOf(int screen)
{
    const QList<displaytools::Start> starts = displaytools::starts();
    for (int i = starts.size() - 1; i >= 0; --i)
        if (starts.at(i).arguments.value(0) == QStringLiteral("--screenNr %1").arg(screen))
            return starts.at(i).pid;
    return 0;
}

void TestScreenControllerWorker::displayGoneWhileOffKeepsItsController()
{
    offTodayFor(1);
    QStringList devices{QStringLiteral("A"), QStringLiteral("B")};
    // Held by reference, so a later change to the list is what the worker sees. The list has to
    // change before the worker is told of the removal or addition.
    displaydevicelist::setForTesting([&devices] { return devices; });
    startWorker();
    m_worker->work();
    // The process starts on its own time, so this is polled.
    QTRY_VERIFY(displaytools::isRunning(blackScreenOf(1)));
    const qint64 first = blackScreenOf(1);

    devices = QStringList{QStringLiteral("B")};
    m_worker->removeScreenNamed(QStringLiteral("A"));
    // Screen 1 was off anyway, so its controller stays while its black screen ends.
    QCOMPARE(m_worker->controllers().size(), 2);
    QTRY_VERIFY(!displaytools::isRunning(first));

    devices = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    m_worker->addScreenNamed(QStringLiteral("A"));
    // The process id must differ from the old one, which shows that a second black screen was
    // started.
    QTRY_VERIFY(blackScreenOf(1) != first && displaytools::isRunning(blackScreenOf(1)));
    QCOMPARE(m_worker->controllers().size(), 2);
}

void TestScreenControllerWorker::displayGoneWhileOnRebuildsTheList()
{
    offTodayFor(2);
    QStringList devices{QStringLiteral("A"), QStringLiteral("B")};
    displaydevicelist::setForTesting([&devices] { return devices; });
    startWorker();
    // Drops the calls made at start-up, so the lists below hold only what each change caused.
    playerCalls();

    // A should be on: its going rebuilds the list; B (off) keeps number 2.
    devices = QStringList{QStringLiteral("B")};
    m_worker->removeScreenNamed(QStringLiteral("A"));
    QCOMPARE(m_worker->controllers().size(), 1);
    QCOMPARE(m_worker->controllers().at(0)->screenIdentifier(), QStringLiteral("B"));
    QCOMPARE(m_worker->controllers().at(0)->screenNumber(), 2);
    // The comparison includes the order: checking is inhibited before the player is stopped.
    QCOMPARE(playerCalls(),
             (QStringList{QStringLiteral("inhibitChecking ovPlayer2 true"), QStringLiteral("stopTool ovPlayer2")}));

    // A new display takes the lowest free number, and its player is restarted.
    devices = QStringList{QStringLiteral("C"), QStringLiteral("B")};
    m_worker->addScreenNamed(QStringLiteral("C"));
    QCOMPARE(m_worker->controllers().size(), 2);
    // The new controller is added at the end, so position and screen number differ: "C" is at
    // position 1 but is screen 1.
    QCOMPARE(m_worker->controllers().at(1)->screenIdentifier(), QStringLiteral("C"));
    QCOMPARE(m_worker->controllers().at(1)->screenNumber(), 1);
    QCOMPARE(m_worker->screenInfo()->getNrOfScreens(), 2);
    QCOMPARE(playerCalls(),
             (QStringList{QStringLiteral("inhibitChecking ovPlayer2 true"), QStringLiteral("stopTool ovPlayer2"),
                          QStringLiteral("restartTool ovPlayer"), QStringLiteral("inhibitChecking ovPlayer false")}));
}

void TestScreenControllerWorker::orientation_data()
{
    QTest::addColumn<QString>("degrees");
    QTest::addColumn<bool>("rotated");
    QTest::newRow("90") << "90" << true;
    QTest::newRow("disabled") << "-1" << false;
}

void TestScreenControllerWorker::orientation()
{
    QFETCH(QString, degrees);
    QFETCH(bool, rotated);
    // Rotation is applied at start-up, so the value is stored and read before the worker is
    // started.
    store(QStringLiteral("ORIENTATION"), degrees);
    ScreenControllerConfig::instance()->readFromDatabase();
    // Must be announced before the message is logged; the test also fails if the message never
    // comes.
    if (!rotated)
        QTest::ignoreMessage(QtInfoMsg, "ScreenController: 1 Setting orientation for screen 'A' is disabled");
    startWorker();
    // Only screen 1 has an orientation set, so exactly one rotation is expected, naming the X
    // display, the output and the degrees.
    const QStringList rotations = m_machine.recorded().filter(QRegularExpression(QStringLiteral("^rotate ")));
    if (rotated)
        QCOMPARE(rotations, QStringList{QStringLiteral("rotate %1 screen 90").arg(qEnvironmentVariable("DISPLAY"))});
    else
        QVERIFY(rotations.isEmpty());
}

void TestScreenControllerWorker::restartAfterRotation_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<bool>("restart");
    // Only A has an output that can turn, so with both screens only one of
    // them is rotated.
    QTest::newRow("every screen rotated") << QStringList{QStringLiteral("A")} << true;
    QTest::newRow("one of two rotated") << QStringList{QStringLiteral("A"), QStringLiteral("B")} << false;
    // With no screens at all, "every screen was rotated" must not count as true.
    QTest::newRow("no display") << QStringList() << false;
}

void TestScreenControllerWorker::restartAfterRotation()
{
    QFETCH(QStringList, devices);
    QFETCH(bool, restart);
    displaydevicelist::setForTesting([devices] { return devices; });
    startWorker();
    playerCalls();
    store(QStringLiteral("ORIENTATION"), QStringLiteral("90"));
    store(QStringLiteral("ORIENTATION_2"), QStringLiteral("90"));
    ScreenControllerConfig::instance()->readFromDatabase();
    if (restart)
        QTest::ignoreMessage(QtInfoMsg, "Screen was rotated. Requesting player restart.");
    // Called directly with only the rotation flag set, so a restart cannot come from a screen
    // being switched.
    m_worker->afterSwitch(false, true, false);
    const QStringList expected = restart
        ? QStringList{QStringLiteral("restartTool ovPlayer"), QStringLiteral("inhibitChecking ovPlayer false")}
        : QStringList();
    QCOMPARE(playerCalls(), expected);
}

// Only screen 1 gets the serial type. Its player must receive no call at all, while the player of
// screen 2 is started and then has its checking enabled.
void TestScreenControllerWorker::invalidFirstControllerLeavesTheOthersAlone()
{
    // Serial without a command file: screen 1 is unusable.
    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Rs232"));
    ScreenControllerConfig::instance()->readFromDatabase();
    startWorker();
    QVERIFY(!m_worker->controllers().at(0)->valid());
    QCOMPARE(playerCalls(),
             (QStringList{QStringLiteral("startTool ovPlayer2"), QStringLiteral("inhibitChecking ovPlayer2 false")}));
}

int main(int argc, char **argv)
{
    // Two monitors side by side: B begins at x = 960, where A ends, and together they fill
    // 1920x1080.
    return runUnderXvfb<TestScreenControllerWorker>(
        argc, argv, {{QStringLiteral("A"), QRect(0, 0, 960, 1080)}, {QStringLiteral("B"), QRect(960, 0, 960, 1080)}});
}

#include "tst_screencontrollerworker.moc"

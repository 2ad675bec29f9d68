/*
 * Tests the player's control interface by calling it over a private bus, the way another process
 * would. The test process holds two connections: its own, which carries the control object under
 * the player's name, and a peer, which makes the calls and also plays the player process of screen
 * 2. Calls act on a fake window worker registered for screen 1, and the answers, the splits' state
 * and the calls recorded by the peer are compared. The control object lives for the whole run,
 * while the worker and the records are renewed for each test.
 */
#include "shell/playercontrol.h"

#include "player/core/split.h"
#include "playlist/livetag.h"
#include "fakewindowworker.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The bus name of the first player process; the process of screen 2 has the same name with a 2
// appended.
const QString playerName = QStringLiteral("com.orvanta.tools.ovPlayer");
const QString controlInterface = QStringLiteral("com.orvanta.tools.ovPlayer.Control");

// The control interface of the player process of screen 2, recording what
// the first instance repeats to it.
class ForwardRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovPlayer.Control")

public:
    // One line per received call, in order of arrival; init empties it.
    QStringList calls;

public slots:
    // The slot's parameter types make up the D-Bus signature, so they have to match what the
    // control object sends.
    bool SetLiveTag(const QString &name, const QStringList &values)
    {
        // Sorting makes the record independent of the order in which the values arrive. Duplicates
        // stay visible: red, red, blue is recorded as "blue,red,red".
        QStringList sorted = values;
        sorted.sort();
        calls << QStringLiteral("SetLiveTag %1 %2").arg(name, sorted.join(QLatin1Char(',')));
        return true;
    }
    bool ClearLiveTags()
    {
        calls << QStringLiteral("ClearLiveTags");
        return true;
    }
    bool ShowDisplayNr(int index)
    {
        calls << QStringLiteral("ShowDisplayNr %1").arg(index);
        return true;
    }
    bool DisableDisplayNr()
    {
        calls << QStringLiteral("DisableDisplayNr");
        return true;
    }
};

} // namespace

class TestPlayerControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unknownScreenOrSplitAnswersFalse_data();
    void unknownScreenOrSplitAnswersFalse();
    void secureSpotModeRefusesNavigationButNotSeeking();
    void triggerEventSubTypes_data();
    void triggerEventSubTypes();
    void screenSaverActions();
    void liveTagsAreStoredAndRepeatedByTheFirstInstance();
    void otherInstancesDoNotRepeat();
    void displayNumbersAnswerTheLocalResult();
    void keysVisibilityAndActivityReachTheWindows();

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments);

    // Declared first and so destroyed last, after the objects that were exported on it.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // The object exported at the root path; the control interface is reached as an adaptor on it.
    QObject m_root;
    PlayerControl *m_control = nullptr;
    // Replaced before each test, so a split's secure mode or screen saver state does not carry
    // over.
    std::unique_ptr<FakeWorker> m_worker;
    ForwardRecorder m_recorder;
};

void TestPlayerControl::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_control = PlayerControl::instance(&m_root);
    // Later calls give back the same object, even with another parent.
    QCOMPARE(PlayerControl::instance(nullptr), m_control);
    QDBusConnection own = QDBusConnection::sessionBus();
    // Only the adaptors of the root object are exported, so its own slots are not callable over
    // the bus.
    QVERIFY(own.registerObject(QStringLiteral("/"), &m_root, QDBusConnection::ExportAdaptors));
    QVERIFY(own.registerService(playerName));

    // A second connection has its own address on the bus, so calls between the two really travel
    // through it. The name "peer" is the key by which call() finds this connection again.
    QDBusConnection peer = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("peer"));
    QVERIFY(peer.isConnected());
    // The same path as above causes no clash, because paths are registered per connection.
    QVERIFY(peer.registerObject(QStringLiteral("/"), &m_recorder, QDBusConnection::ExportAllSlots));
    QVERIFY(peer.registerService(playerName + QLatin1Char('2')));

    // With two screens there is one other process to repeat calls to, the recorder.
    m_control->setDisplayCountSource([] { return 2; });
}

void TestPlayerControl::init()
{
    // Two splits, with the numbers 0 and 1.
    m_worker = std::make_unique<FakeWorker>(2);
    m_control->registerWindowWorker(1, m_worker.get());
    m_control->setFirstInstanceSource([] { return true; });
    m_recorder.calls.clear();
}

void TestPlayerControl::cleanup()
{
    m_worker.reset();
    // The live tags are global to the process, so they would leak into the next test.
    ov::psdata::liveTagValues().clear();
}

// Over the bus from another connection, as the web server calls; the event
// loop keeps running, so the adaptor answers on this thread.
QDBusMessage TestPlayerControl::call(const QString &method, const QVariantList &arguments)
{
    QDBusConnection peer(QStringLiteral("peer"));
    QDBusMessage message = QDBusMessage::createMethodCall(playerName, QStringLiteral("/"), controlInterface, method);
    message.setArguments(arguments);
    // The call itself gives up after 5000 ms and the wait below lasts 6000 ms, so a missing answer
    // comes back as an error reply and not as an unfinished call.
    QDBusPendingCallWatcher watcher(peer.asyncCall(message, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    // A call that has already finished does not emit the signal again; waiting for it would use up
    // the full time.
    if (!watcher.isFinished())
        finished.wait(6000);
    return watcher.reply();
}

// Screen 7 has no worker, and the worker of screen 1 has no split 9. In the TriggerEvent row the
// split is the fifth argument, the target of the jump.
void TestPlayerControl::unknownScreenOrSplitAnswersFalse_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("PlayBegin screen 7") << QStringLiteral("PlayBegin") << QVariantList{7};
    QTest::newRow("PlayNextSpot split 9") << QStringLiteral("PlayNextSpot") << QVariantList{1, 9};
    QTest::newRow("PlayPrevSpot screen 7") << QStringLiteral("PlayPrevSpot") << QVariantList{7, 0};
    QTest::newRow("PlaySpot split 9") << QStringLiteral("PlaySpot") << QVariantList{1, 9, QStringLiteral("a")};
    QTest::newRow("SetSecureSpotMode split 9")
            << QStringLiteral("SetSecureSpotMode") << QVariantList{1, 9, true, 10};
    QTest::newRow("TriggerEvent goto to split 9")
            << QStringLiteral("TriggerEvent")
            << QVariantList{1, QStringLiteral("x"), false, 1, 9, QStringLiteral("spot")};
}

void TestPlayerControl::unknownScreenOrSplitAnswersFalse()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    const QDBusMessage reply = call(method, arguments);
    // A wrong method name or argument list would give an error message, so this check shows that
    // the false below is the method's own answer.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0), QVariant(false));
}

void TestPlayerControl::secureSpotModeRefusesNavigationButNotSeeking()
{
    // Screen 1, split 1: the neighbouring split 0 has to stay unlocked.
    QCOMPARE(call(QStringLiteral("SetSecureSpotMode"), {1, 1, true, 60}).arguments().value(0), QVariant(true));
    QVERIFY(m_worker->m_splits.at(1)->inSecureSpotMode());
    QVERIFY(!m_worker->m_splits.at(0)->inSecureSpotMode());

    QTest::ignoreMessage(QtInfoMsg, "Ignored PlayNextSpot call due to secure spot mode");
    QCOMPARE(call(QStringLiteral("PlayNextSpot"), {1, 1}).arguments().value(0), QVariant(false));
    QTest::ignoreMessage(QtInfoMsg, "Ignored PlaySpot call due to secure spot mode");
    QCOMPARE(call(QStringLiteral("PlaySpot"), {1, 1, QStringLiteral("a")}).arguments().value(0), QVariant(false));
    // Seeking takes just the screen and still works while one of its splits is locked.
    QCOMPARE(call(QStringLiteral("PlayForward"), {1}).arguments().value(0), QVariant(true));

    QCOMPARE(call(QStringLiteral("ResetSecureSpots"), {}).arguments().value(0), QVariant(true));
    QVERIFY(!m_worker->m_splits.at(1)->inSecureSpotMode());
}

void TestPlayerControl::triggerEventSubTypes_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<bool>("withSplits");
    QTest::addColumn<bool>("answer");
    // The rows pass two, three or seven arguments. The shorter calls work because the trailing
    // parameters have defaults, which Qt exports as further overloads of the method.
    QTest::newRow("start-stop event") << QVariantList{1, QStringLiteral("door")} << true << true;
    QTest::newRow("leave any event") << QVariantList{3, QString(), true} << true << true;
    QTest::newRow("unknown sub type") << QVariantList{5, QStringLiteral("door")} << true << false;
    // The false of the row above comes from the splits; without splits nothing refuses and the
    // answer is true.
    QTest::newRow("unknown sub type, no splits") << QVariantList{5, QStringLiteral("door")} << false << true;
    QTest::newRow("all seven arguments")
            << QVariantList{0, QStringLiteral("door"), false, 1, 0, QString(), 0} << true << true;
}

void TestPlayerControl::triggerEventSubTypes()
{
    QFETCH(QVariantList, arguments);
    QFETCH(bool, withSplits);
    QFETCH(bool, answer);
    // Takes the place of the worker with two splits that init registered; the next init registers
    // a new one.
    if (!withSplits) {
        m_worker = std::make_unique<FakeWorker>(0);
        m_control->registerWindowWorker(1, m_worker.get());
    }
    const QDBusMessage reply = call(QStringLiteral("TriggerEvent"), arguments);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0), QVariant(answer));
}

void TestPlayerControl::screenSaverActions()
{
    // The argument selects the action: 1 leaves the screen saver off in all splits, 0 turns it on
    // in all of them, 2 is also accepted, and 7 is unknown and answers false.
    QCOMPARE(call(QStringLiteral("ScreenSaver"), {1}).arguments().value(0), QVariant(true));
    for (AbstractSplit *split : m_worker->m_splits)
        QVERIFY(!split->screenSaver());
    QCOMPARE(call(QStringLiteral("ScreenSaver"), {0}).arguments().value(0), QVariant(true));
    for (AbstractSplit *split : m_worker->m_splits)
        QVERIFY(split->screenSaver());
    QCOMPARE(call(QStringLiteral("ScreenSaver"), {2}).arguments().value(0), QVariant(true));
    QCOMPARE(call(QStringLiteral("ScreenSaver"), {7}).arguments().value(0), QVariant(false));
}

void TestPlayerControl::liveTagsAreStoredAndRepeatedByTheFirstInstance()
{
    // The doubled value shows the difference between the two receivers: the local store keeps a
    // set of two, the repeated call carries all three.
    const QStringList values{QStringLiteral("red"), QStringLiteral("red"), QStringLiteral("blue")};
    QCOMPARE(call(QStringLiteral("SetLiveTag"), {QStringLiteral("c"), values}).arguments().value(0), QVariant(true));
    QCOMPARE(ov::psdata::liveTagValues().value(QStringLiteral("c")),
             (QSet<QString>{QStringLiteral("red"), QStringLiteral("blue")}));
    // The repeated call may arrive after the answer to the caller, so the comparison is retried
    // while the event loop runs.
    QTRY_COMPARE(m_recorder.calls, QStringList{QStringLiteral("SetLiveTag c blue,red,red")});

    // An empty value list removes the tag from the store, but is still repeated, so the other
    // process can remove it too. It is recorded with nothing after the last space.
    QCOMPARE(call(QStringLiteral("SetLiveTag"), {QStringLiteral("c"), QStringList()}).arguments().value(0),
             QVariant(true));
    QVERIFY(!ov::psdata::liveTagValues().contains(QStringLiteral("c")));

    // Put into the store directly, so that the clearing has something to remove without another
    // repeated call in the record.
    ov::psdata::liveTagValues().insert(QStringLiteral("d"), {QStringLiteral("x")});
    QCOMPARE(call(QStringLiteral("ClearLiveTags"), {}).arguments().value(0), QVariant(true));
    QVERIFY(ov::psdata::liveTagValues().isEmpty());
    QTRY_COMPARE(m_recorder.calls, (QStringList{QStringLiteral("SetLiveTag c blue,red,red"),
                                                QStringLiteral("SetLiveTag c "), QStringLiteral("ClearLiveTags")}));
}

void TestPlayerControl::otherInstancesDoNotRepeat()
{
    // This stays in force until it is set again; init returns to the first instance for the next
    // test.
    m_control->setFirstInstanceSource([] { return false; });
    QCOMPARE(call(QStringLiteral("SetLiveTag"), {QStringLiteral("c"), QStringList{QStringLiteral("v")}})
                     .arguments()
                     .value(0),
             QVariant(true));
    QCOMPARE(ov::psdata::liveTagValues().value(QStringLiteral("c")), QSet<QString>{QStringLiteral("v")});
    // A repeated call the recorder would take next proves nothing was queued
    // before it.
    m_control->setFirstInstanceSource([] { return true; });
    QCOMPARE(call(QStringLiteral("DisableDisplayNr"), {}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(m_recorder.calls, QStringList{QStringLiteral("DisableDisplayNr")});
}

void TestPlayerControl::displayNumbersAnswerTheLocalResult()
{
    QList<int> shown;
    m_control->setDisplayNumberHandlers(
            [&shown](int index) {
                shown << index;
                return index > 0;
            },
            [] { return true; });
    // The screen-3 process is missing: its forward fails and changes nothing.
    m_control->setDisplayCountSource([] { return 3; });
    QCOMPARE(call(QStringLiteral("ShowDisplayNr"), {4}).arguments().value(0), QVariant(true));
    QCOMPARE(call(QStringLiteral("ShowDisplayNr"), {0}).arguments().value(0), QVariant(false));
    QCOMPARE(call(QStringLiteral("DisableDisplayNr"), {}).arguments().value(0), QVariant(true));
    // Count and handlers belong to the lasting control object. The handler also refers to the
    // local list, so it must be gone before this function ends.
    m_control->setDisplayCountSource([] { return 2; });
    m_control->setDisplayNumberHandlers({}, {});
    QCOMPARE(shown, (QList<int>{4, 0}));
    QTRY_COMPARE(m_recorder.calls, (QStringList{QStringLiteral("ShowDisplayNr 4"), QStringLiteral("ShowDisplayNr 0"),
                                                QStringLiteral("DisableDisplayNr")}));
}

void TestPlayerControl::keysVisibilityAndActivityReachTheWindows()
{
    // Without a key handler the key press is answered with false.
    QCOMPARE(call(QStringLiteral("PressKey"), {int(Qt::Key_F5), 0, QString()}).arguments().value(0),
             QVariant(false));
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    m_control->setKeyHandler([&](QKeyEvent *event) {
        key = event->key();
        modifiers = event->modifiers();
        // The handler's result becomes the answer of PressKey, so a true answer also shows that
        // the text arrived.
        return event->text() == QLatin1String("h");
    });
    QCOMPARE(call(QStringLiteral("PressKey"), {int(Qt::Key_H), int(Qt::ShiftModifier), QStringLiteral("h")})
                     .arguments()
                     .value(0),
             QVariant(true));
    // The handler holds references to local variables and must not outlive them.
    m_control->setKeyHandler({});
    QCOMPARE(key, int(Qt::Key_H));
    QCOMPARE(modifiers, Qt::ShiftModifier);

    // SetVisibility has no result to compare, so the reply type shows that the call succeeded and
    // the worker's record below shows its effect.
    QCOMPARE(call(QStringLiteral("SetVisibility"), {false}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call(QStringLiteral("TriggerWindowActivity"), {}).arguments().value(0), QVariant(true));
    QCOMPARE(m_worker->visibility, QList<bool>{false});
    QCOMPARE(m_worker->activities, 1);
}

OV_TEST_MAIN(TestPlayerControl)
#include "tst_playercontrol.moc"

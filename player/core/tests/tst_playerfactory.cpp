/*
 * Checks which controller PlayerFactory builds for a player type, when it announces the new
 * object, and on which thread that object lives. Some types are built by the factory itself,
 * others only through a maker registered with setCreator(), and the rest give null. The tests take
 * the returned pointer into a unique_ptr, as the factory sets no parent. Makers are registered
 * statically, so a test that adds one has to take it out again.
 */
#include "player/core/imageplayercontroller.h"
#include "player/core/pdfplayercontroller.h"
#include "player/core/playerfactory.h"
#include "player/core/triggerplayercontroller.h"
#include "testsupport/testmain.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>

#include <memory>

class TestPlayerFactory : public QObject
{
    Q_OBJECT

private slots:
    void createsByType_data();
    void createsByType();
    void backendControllersNeedTheirMaker();
    void controllersLiveOnTheEngineThread();
};

void TestPlayerFactory::createsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("announced");

    QTest::newRow("image") << int(PlayerController::ImagePlayer) << "ImagePlayerController" << true;
    QTest::newRow("pdf") << int(PlayerController::PdfPlayer) << "PdfPlayerController" << true;
    // A trigger controller is built but not announced through playerCreated, and it does not take
    // over the requested rectangle.
    QTest::newRow("trigger") << int(PlayerController::TriggerPlayer) << "TriggerPlayerController" << false;
    QTest::newRow("unknown") << int(PlayerController::UnknownPlayerType) << "" << false;
    QTest::newRow("legacy-flash") << int(PlayerController::LegacyFlashPlayer) << "" << false;
    QTest::newRow("hub-rule") << int(PlayerController::HubRulePlayer) << "" << false;
    // A number that is no player type gives null, just like the types without a controller.
    QTest::newRow("out-of-range") << 42 << "" << false;
}

void TestPlayerFactory::createsByType()
{
    QFETCH(int, type);
    QFETCH(QString, className);
    QFETCH(bool, announced);

    PlayerFactory factory(nullptr);
    QSignalSpy created(&factory, &PlayerFactory::playerCreated);
    std::unique_ptr<PlayerController> player(factory.createPlayer(type, 10, 20, 300, 200));
    if (className.isEmpty()) {
        QVERIFY(!player);
        // A request that yields nothing must not be announced, or receivers would be handed a null
        // player.
        QCOMPARE(created.count(), 0);
        return;
    }
    QVERIFY(player);
    QCOMPARE(player->getClassName(), className);
    QCOMPARE(int(player->getPlayerType()), type);
    QVERIFY(!player->parent());
    QCOMPARE(created.count(), announced ? 1 : 0);
    if (announced) {
        QCOMPARE(created.at(0).at(0).value<PlayerController *>(), player.get());
        // With C++ ownership the QML engine does not garbage-collect the object, which would clash
        // with the unique_ptr here.
        QCOMPARE(QQmlEngine::objectOwnership(player.get()), QQmlEngine::CppOwnership);
        QCOMPARE(player->rect(), QRect(10, 20, 300, 200));
    } else {
        QCOMPARE(player->rect(), QRect(0, 0, 0, 0));
    }
}

void TestPlayerFactory::backendControllersNeedTheirMaker()
{
    PlayerFactory factory(nullptr);
    QSignalSpy created(&factory, &PlayerFactory::playerCreated);
    QVERIFY(!factory.createPlayer(PlayerController::AVPlayer, 0, 0, 10, 10));
    QVERIFY(!factory.createPlayer(PlayerController::WebPlayer, 0, 0, 10, 10));

    // A backend that exists but is not initialised: its maker answers null.
    bool initialised = false;
    // The maker is asked anew at each call, so the same factory succeeds as soon as the flag
    // changes.
    PlayerFactory::setCreator(PlayerController::AVPlayer,
                              [&initialised](int x, int y, int w, int h) -> PlayerController * {
                                  return initialised ? new PlayerController(x, y, w, h) : nullptr;
                              });
    QVERIFY(!factory.createPlayer(PlayerController::AVPlayer, 0, 0, 10, 10));
    QCOMPARE(created.count(), 0);
    initialised = true;
    std::unique_ptr<PlayerController> player(factory.createPlayer(PlayerController::AVPlayer, 1, 2, 3, 4));
    QVERIFY(player);
    QCOMPARE(player->rect(), QRect(1, 2, 3, 4));
    // One signal in all: the null answers before it announced nothing.
    QCOMPARE(created.count(), 1);
    // The maker refers to a local variable and the registration outlives this function, so it has
    // to go before the function returns.
    PlayerFactory::setCreator(PlayerController::AVPlayer, {});
}

void TestPlayerFactory::controllersLiveOnTheEngineThread()
{
    PlayerFactory factory(nullptr);
    QThreadPool pool;
    // result() below blocks this thread without running its event loop, so createPlayer() must be
    // able to finish without help from here.
    QFuture<PlayerController *> made = QtConcurrent::run(&pool, [&factory] {
        return factory.createPlayer(PlayerController::ImagePlayer, 0, 0, 10, 10);
    });
    std::unique_ptr<PlayerController> player(made.result());
    QVERIFY(player);
    // Timers and queued calls of an object run on the thread it belongs to, so a controller left
    // on a pool thread would have no event loop to serve it.
    QCOMPARE(player->thread(), QCoreApplication::instance()->thread());
    // Its state machine runs there.
    QTRY_COMPARE(player->getPlayerState(), int(PlayerController::m_idle));
}

OV_TEST_MAIN(TestPlayerFactory)
#include "tst_playerfactory.moc"

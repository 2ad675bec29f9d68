/*
 * Turns a player type into a controller, directly or through a maker from a table. Table and
 * engine thread are shared by all factory instances, so both must be set before a createPlayer
 * call that relies on them.
 */
#include "player/core/playerfactory.h"

#include "player/core/imageplayercontroller.h"
#include "player/core/pdfplayercontroller.h"
#include "player/core/triggerplayercontroller.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>

namespace {

QHash<int, PlayerFactory::Creator> &creators()
{
    static QHash<int, PlayerFactory::Creator> table;
    return table;
}

// Turns null when the thread object is destroyed; createPlayer then falls back to the
// application's thread.
QPointer<QThread> g_engineThread;

} // namespace

PlayerFactory::PlayerFactory(QObject *parent) : QObject(parent) {}

void PlayerFactory::setCreator(PlayerController::PlayerType type, Creator creator)
{
    // A second maker for the same type replaces the first.
    creators().insert(int(type), std::move(creator));
}

void PlayerFactory::setEngineThread(QThread *thread)
{
    g_engineThread = thread;
}

PlayerController *PlayerFactory::createPlayer(int type, int x, int y, int width, int height)
{
    PlayerController *player = nullptr;
    bool announce = true;
    switch (type) {
    case PlayerController::AVPlayer:
    case PlayerController::WebPlayer: {
        // An unregistered type yields an empty function, and calling that would throw, hence the
        // test.
        const Creator creator = creators().value(type);
        if (creator)
            player = creator(x, y, width, height);
        break;
    }
    case PlayerController::ImagePlayer:
        player = new ImagePlayerController(x, y, width, height);
        break;
    case PlayerController::PdfPlayer:
        player = new PdfPlayerController(x, y, width, height);
        break;
    case PlayerController::TriggerPlayer:
        player = new TriggerPlayerController;
        announce = false;
        break;
    // Types without a case, such as HubRulePlayer (7), end as null.
    default:
        break;
    }
    if (!player)
        return nullptr;
    if (announce) {
        QQmlEngine::setObjectOwnership(player, QQmlEngine::CppOwnership);
        emit playerCreated(player);
    }
    QThread *engineThread = g_engineThread ? g_engineThread.data() : QCoreApplication::instance()->thread();
    // Qt lets an object be pushed only from its current thread, so createPlayer must run where the
    // controller lives.
    if (player->thread() != engineThread)
        player->moveToThread(engineThread);
    return player;
}

#pragma once

#include "player/core/playercontroller.h"

#include <QObject>

#include <functional>

class QThread;

// Makes the player controllers of a split by player type. Image, PDF and
// trigger controllers are made here; the audio/video and web controllers
// need a backend of the content layer, which registers their makers
// (setCreator): a maker answers null while its backend is missing or not
// initialised, and without a maker the type gives null too.
//
// A controller with a content item is kept out of the QML engine's
// ownership and announced (playerCreated); the trigger controller has no
// item and is not announced. Every controller ends up on the QML engine's
// thread.
class PlayerFactory : public QObject
{
    Q_OBJECT

public:
    using Creator = std::function<PlayerController *(int x, int y, int width, int height)>;

    explicit PlayerFactory(QObject *parent);

    PlayerController *createPlayer(int type, int x, int y, int width, int height);

    // For the content layer (AVPlayer, WebPlayer). Call on the GUI thread
    // before splits are built.
    static void setCreator(PlayerController::PlayerType type, Creator creator);
    // The QML engine's thread (the application's thread until set).
    static void setEngineThread(QThread *thread);

signals:
    void playerCreated(PlayerController *player);
};

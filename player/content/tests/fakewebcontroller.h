/*
 * Adds a web player's properties, slots and signals to the recording fake controller. The
 * properties are plain public fields, and the signals are there for a test to emit towards the web
 * item.
 */
#pragma once

#include "fakeplayercontroller.h"
#include "playlist/spotinstance.h"

#include <QVariantMap>

// Stands in for the core's web player controller as the web item sees it.
class FakeWebController : public FakePlayerController
{
    Q_OBJECT
    Q_PROPERTY(int alpha MEMBER alpha CONSTANT)
    Q_PROPERTY(int playerid MEMBER playerid CONSTANT)
    Q_PROPERTY(ov::psdata::SpotInstance currentSpot MEMBER spot CONSTANT)
    Q_PROPERTY(QVariantMap basicAuthCredentials MEMBER credentials CONSTANT)

public:
    using FakePlayerController::FakePlayerController;

    // These fields back CONSTANT properties without a change signal, so set them before the item
    // is created and reads them.
    int alpha = 255;
    int playerid = 3;
    bool asc = false;
    ov::psdata::SpotInstance spot;
    QVariantMap credentials;

    Q_INVOKABLE bool isASCSpot() const { return asc; }

public slots:
    // record() is private in the base class, so these slots append to calls directly and called()
    // is not emitted for them.
    void fscQuit() { calls << QStringLiteral("fscQuit"); }
    void heartbeat(int ms) { calls << QStringLiteral("heartbeat %1").arg(ms); }
    void extIntSelect(const QString &text) { calls << QStringLiteral("extIntSelect ") + text; }
    void registerSpotToSpot() { calls << QStringLiteral("registerSpotToSpot"); }

signals:
    void executeJS(const QString &js);
    void clearWhitelist();
    void addToWhitelist(const QStringList &entries);
    void reloadPage();
    void sendMessageToSpot(const QString &uniqueID, const QString &value);
    void sendPlayCommand(bool play);
};

#pragma once

#include "content/exposeifacedecision.h"
#include "player/core/playercontroller.h"

#include <QStringList>
#include <QVariantMap>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcFlashPlayer) // "player.controller.flash"

// The controller of everything the web item shows: URL, website, zip,
// composer and ASC spots. Flash content and composer spots (whose page embeds
// a Flash file) fail as they load while no Flash plug-in is found, which on
// Linux is always.
// It builds the URL the item loads (local pages get the player's identity in
// the query), the navigation whitelist, a website spot's Basic credentials
// and cookies, and relays the web channel's heartbeat, quit, selection
// statistics and spot-to-spot messages. It lives in the content layer
// because it uses the interface decision and the spot cookie jar.
// GUI thread.
class FlashPlayerController : public PlayerController
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap basicAuthCredentials READ basicAuthCredentials NOTIFY basicAuthCredentialsChanged)
    Q_PROPERTY(int alpha READ getAlpha NOTIFY backgroundChanged)
    Q_PROPERTY(int playerid READ getPlayerId CONSTANT)

public:
    explicit FlashPlayerController(int x = 0, int y = 0, int width = 0, int height = 0);
    ~FlashPlayerController() override;

    Q_INVOKABLE PlayerController::PlayerType getPlayerType() const override { return WebPlayer; }
    Q_INVOKABLE bool isASCSpot() const;
    QVariantMap basicAuthCredentials() const { return m_basicAuthCredentials; }

    bool acceptsSpot(const ov::psdata::SpotInstance &spot) override;
    QString unplayableReason(const ov::psdata::SpotInstance &spot) const override;
    void finishPlayback() override { stop(); }
    int spotPlayingDelay() override;
    int preRenderingTime() override;
    bool holdsHandOver() const override { return m_awaitingPage; }
    void handleSpotMessage(const QString &uniqueID, const QString &value) override;
    bool acceptsSpotMessage(const QString &, const QString &) override { return true; }

    // The URL of the current spot and the whitelist it brings (before the
    // URL's own entries), as loading builds them.
    void prepareContent();
    QStringList whitelist() const { return m_whitelist; }
    // The Basic credentials of a website description (empty unless complete
    // and decryptable with the key text's SHA-256).
    static QVariantMap readBasicAuthCredentials(const QString &descriptionFile, const QString &keyText);

signals:
    void executeJS(const QString &js);
    void reloadPage();
    void addToWhitelist(const QStringList &entries);
    void clearWhitelist();
    void sendMessageToSpot(const QString &uniqueID, const QString &value);
    void sendPlayCommand(bool play = true);
    void basicAuthCredentialsChanged();

public slots:
    void extIntSelect(const QString &statdata);
    void fscQuit();
    void heartbeat(int interval_ms);
    void registerSpotToSpot();
    void loadFinished(bool status) override;

protected:
    void onIdle() override;
    void onLoading() override;
    void onHandoffIn() override;
    void onError() override;
    void onContentStarted() override;

private slots:
    void timeout();

private:
    void dropHeartbeat();
    // Ends the wait for a page loaded as its spot starts: the hand-over goes
    // on once the page has drawn.
    void endPageWait();
    void dropPageWait();
    QString buildComposerUrl(const QString &playerFile, const QString &extra) const;
    QString buildAscUrl() const;
    void appendSpotParameters();
    void applyAuthCookies();
    void checkComposerFile(const QString &path);

    QVariantMap m_basicAuthCredentials;
    QTimer *m_heartbeatTimer = nullptr;
    bool m_spotToSpotRegistered = false;
    ExposeIfaceDecision m_ifaceDecision;
    QStringList m_whitelist;
    // A page loaded only as its spot starts is blank at first: the spot before
    // it stays on screen until the page has drawn itself. One that has not
    // within the spot's load time-out fails, so that the split hands on to
    // the spot after it.
    QTimer *m_pageWait = nullptr;
    bool m_awaitingPage = false;
};

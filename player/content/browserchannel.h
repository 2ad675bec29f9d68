#pragma once

#include "playlist/spotinstance.h"

#include <QObject>
#include <QString>
#include <QStringList>

class BrowserChannelHost;

// The object through which a web spot talks to the player, published to the
// page under the web-channel id "browserchannel" (the page's
// window.external). Messages come in by name with arguments joined by
// "|+_-*|"; the player answers by running the page's callback
// ZEZezeDidu.orvantaPlayerToJSCallbackFunction, held back until the page is
// ready (the readiness table of setSpotReady).
//
// The web channel publishes properties, signals and public slots only: the
// services are private slots, reached through callSpotBaseFunction. While
// ENABLE_WEBSECURITY is off a framed page of another origin can reach the
// channel, so WriteFile, Exec and e-mail are refused then.
//
// GUI thread only; the watchdog calls block for at most 100 ms.
class BrowserChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int screennr MEMBER m_screennr NOTIFY splitChanged)
    Q_PROPERTY(int splitnr MEMBER m_splitnr NOTIFY splitChanged)
    Q_PROPERTY(bool hasInitComplete READ hasInitComplete WRITE setHasInitComplete NOTIFY hasInitCompleteChanged)
    Q_PROPERTY(bool checkedForInitComplete READ checkedForInitComplete WRITE setCheckedForInitComplete
                   NOTIFY checkedForInitCompleteChanged)
    Q_PROPERTY(bool virtualKeyboardVisible READ virtualKeyboardVisible WRITE setVirtualKeyboardVisible
                   NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(ov::psdata::SpotInstance currentSpot READ currentSpot WRITE setCurrentSpot NOTIFY currentSpotChanged)

public:
    explicit BrowserChannel(QObject *parent = nullptr);
    ~BrowserChannel() override;

    // The shell's services for every channel (not owned).
    static void setHost(BrowserChannelHost *host);

    bool hasInitComplete() const { return m_hasInitComplete; }
    void setHasInitComplete(bool value) { m_hasInitComplete = value; }
    bool checkedForInitComplete() const { return m_checkedForInitComplete; }
    void setCheckedForInitComplete(bool value);
    bool virtualKeyboardVisible() const;
    void setVirtualKeyboardVisible(bool visible);
    ov::psdata::SpotInstance currentSpot() const { return m_currentSpot; }
    void setCurrentSpot(const ov::psdata::SpotInstance &spot);
    bool isSpotReady() const { return m_spotIsReady; }

    // The script that runs the page's callback with the name and the data
    // joined by "|+_-*|", both escaped so that the page receives them exactly.
    static QString callbackScript(const QString &name, const QStringList &data);
    // text as the contents of a single-quoted script string.
    static QString escapeForScript(const QString &text);
    void sendJsPlayerCallback(const QString &name, const QStringList &data);

    Q_INVOKABLE QString getWebChannelSource();

public slots:
    void callSpotBaseFunction(const QString &name, const QStringList &args);
    void CallFromJavaScript(const QString &name, const QString &arguments);
    void sendMessageToSpot(const QString &uniqueID, const QString &value);
    void sendPlayCommand(bool play = true);
    void setSpotReady(bool ready, bool isInitCompleteCall = false);
    void sendEmailStandard(const QString &emailText);

signals:
    void splitChanged();
    void fscQuit();
    void executeJS(const QString &js);
    void playGotoSpot(const QString &name, bool jumpback);
    void playSpotWithSIID(int siid, bool jumpback);
    void heartbeat(int interval_ms);
    void extIntSelect(const QString &msg);
    void registerSpotToSpot();
    void hasInitCompleteChanged();
    void checkedForInitCompleteChanged();
    void virtualKeyboardChanged();
    void spotReady();
    void currentSpotChanged();

private slots:
    void Quit();
    void readFile(const QString &directory, const QString &fileName, bool isJS = true);
    void writeFile(const QString &directory, const QString &fileName, const QString &data);
    void playSpot(const QString &spotName);
    void playSpotAndJumpBack(const QString &spotName);
    void playSpotBySpotInstanceId(const QString &siid, const QString &jumpback);
    void getAllSpots();
    void sendEventCommand(const QString &eventType, const QString &eventID);
    void writeSimpleStatistic(const QString &line);
    void registerHeartbeat(const QString &interval);
    void readyForSpotToSpotMessage();
    void sendSpotToSpotMessage(const QString &ip, const QString &uniqueID, const QString &value);
    void execProgram(const QString &operation, const QString &path, const QString &params,
                     const QStringList &processOptions);
    void initComplete();
    void writeSpotReport(const QString &reportObj);
    void Log(const QString &msg, const QString &severity);

private:
    // False (with a warning) while web security is off.
    bool webSecurityAllows(const char *what) const;

    int m_screennr = 0;
    int m_splitnr = 0;
    bool m_spotIsReady = false;
    bool m_hasInitComplete = false;
    bool m_checkedForInitComplete = false;
    QStringList m_pendingJavascript;
    ov::psdata::SpotInstance m_currentSpot;
};

#pragma once

#include <QString>

// What the web channel of web spots needs of the player shell: the player
// windows' on-screen keyboards, events for every split, the program schema
// and spot-to-spot messages. The shell installs one host with
// BrowserChannel::setHost before web spots play; without one these requests
// do nothing. GUI thread only.
class BrowserChannelHost
{
public:
    virtual ~BrowserChannelHost() = default;

    // The keyboard of the window with that screen number; false when there
    // is no such window.
    virtual bool virtualKeyboardVisible(int screen) = 0;
    virtual void showVirtualKeyboard(int screen, bool visible, int priority) = 0;
    // eventType 0 start once, 1 start looping, 2 stop looping, for every split
    // of every window of this player process.
    virtual void triggerEvent(int eventType, const QString &eventId) = 0;
    // The spots of the current program schema as a JSON array text.
    virtual QString programSchema() = 0;
    virtual void sendSpotMessage(const QString &host, const QString &uniqueId, const QString &value) = 0;
};

#pragma once

#include "content/browserbackend.h"

#include <QByteArray>
#include <QString>

class QQuickWebEngineProfile;

// Qt WebEngine as the browser backend: Chromium's flags and remote debugging
// through the environment, the shared profile (storage, cache) and the copy
// of every spot-cookie-jar change into the engine's cookie store. Cookies flow
// one way: what the engine sets itself is only logged.
//
// The environment must be set before the engine starts its browser process
// (the first use of a profile); prepareApplication() must run before the
// application object exists. GUI thread only.
class WebEngineBackend : public BrowserBackend
{
    Q_OBJECT

public:
    // What the Chromium flags depend on.
    struct FlagOptions {
        QString flashPath;
        QString flashVersion;
        bool runningAsRoot = false; // Chromium will not start as root without "--no-sandbox"
        bool acceleratedVideo = true;
        bool webSecurity = true;
    };

    explicit WebEngineBackend(QObject *parent = nullptr);
    ~WebEngineBackend() override;

    // Sets the environment, initialises the engine (unless prepareApplication
    // did) and sets up the default profile. Always true.
    bool initialize() override;
    bool start() override;
    QString name() override;
    // Sets Qt::AA_ShareOpenGLContexts and initialises the engine; Qt warns
    // when either happens after the application object is built.
    void prepareApplication() override;

    // The player's screen number (the first screen is 1), for the remote
    // debugging port 23653 + number.
    void setScreenNumber(int screenNumber) { m_screenNumber = screenNumber; }

    // Each flag followed by one blank.
    static QByteArray chromiumFlags(const FlagOptions &options);
    // QTWEBENGINE_REMOTE_DEBUGGING (with USE_WEBENGINE_DEBUG) and
    // QTWEBENGINE_CHROMIUM_FLAGS (only when unset; an empty value counts as
    // set) from the settings.
    void configureEnvironment();
    // Storage, cache and the cookie bridge; nothing else of the profile.
    void setupProfile(QQuickWebEngineProfile *profile);

private:
    int m_screenNumber = 1;
    bool m_engineInitialized = false;
};

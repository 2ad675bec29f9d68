#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

// The lifecycle of the browser engine that shows web, website and composer
// spots: created by BrowserBackendManager, prepared before the application
// object exists, initialised once after the player claimed its bus name,
// started after the addons, stopped on quit. GUI thread only.
class BrowserBackend : public QObject
{
    Q_OBJECT

public:
    explicit BrowserBackend(QObject *parent = nullptr);
    ~BrowserBackend() override;

    // Sets the initialised state; true on success.
    virtual bool initialize();
    // Program arguments to add before the application object is built.
    virtual QByteArrayList applicationArguments();
    virtual bool start();
    virtual bool stop();
    virtual bool isInitialized();
    // Shown in the shell's start-up lines; empty (not null) by default.
    virtual QString name();
    // Called before the application object is built, for what the engine
    // needs set up that early (shared GL contexts). The base does nothing.
    virtual void prepareApplication();

protected:
    bool m_initialized = false;
};

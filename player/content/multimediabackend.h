#pragma once

#include <QObject>
#include <QString>

// The lifecycle of the engine that plays audio and video spots: created by
// MultimediaBackendManager, initialised once, started, stopped on quit.
// GUI thread only.
class MultimediaBackend : public QObject
{
    Q_OBJECT

public:
    explicit MultimediaBackend(QObject *parent = nullptr);
    ~MultimediaBackend() override;

    virtual bool initialize();
    virtual bool start();
    virtual bool stop();
    virtual bool isInitialized();
    virtual QString name();

protected:
    bool m_initialized = false;
};

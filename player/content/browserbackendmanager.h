#pragma once

#include <QList>
#include <QObject>
#include <QString>

class BrowserBackend;

// Decides once per process which browser engine shows web content and owns
// its one backend object. Only Qt WebEngine exists; OV_PLAYER_BROWSER "0"
// leaves the player without one. Created on the GUI thread before the
// application object (instance() is not guarded against concurrent first
// use). Also a creatable QML type, so that QML can name the enumeration.
class BrowserBackendManager : public QObject
{
    Q_OBJECT

public:
    enum BackendType {
        Unknown = -1,
        CEF = 0,
        WebEngine = 1,
        WebKit = 2,
    };
    Q_ENUM(BackendType)

    // Decides from OV_PLAYER_BROWSER and the setting BROWSER_BACKEND.
    explicit BrowserBackendManager(QObject *parent = nullptr);
    ~BrowserBackendManager() override;

    static BrowserBackendManager *instance();

    // The available types follow from the environment (null: unset); the
    // requested name is compared ignoring case; a name that is not available
    // falls back to the first available type.
    static QList<BackendType> availableTypes(const QString &browserEnvironment);
    static BackendType chooseType(const QList<BackendType> &available, const QString &requestedName);

    Q_INVOKABLE BackendType getBackendType() const { return m_type; }

    // Created on the first call for WebEngine; none for every other type.
    // Owned by the manager.
    BrowserBackend *getBackend();

private:
    BackendType m_type = Unknown;
    BrowserBackend *m_backend = nullptr;
};

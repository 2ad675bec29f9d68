#pragma once

#include <QDBusAbstractAdaptor>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>

class AbstractSplit;
class QKeyEvent;
class WindowWorkerAccess;

Q_DECLARE_LOGGING_CATEGORY(lcPlayerControl) // "dbus.playercontrol"

// The player's remote control on the session bus: seeking and stepping
// within the current spots, events, live tags, visibility, secure spot mode,
// key presses, display numbers and user activity. It acts on the window
// workers of its own process; the first player instance repeats the calls
// that change what all screens of the box share (live tags, display numbers)
// to the other player processes, without waiting for them.
//
// One process-wide instance, attached to the application object (exported at
// "/"); GUI thread only.
class PlayerControl : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovPlayer.Control")

public:
    static PlayerControl *instance(QObject *parent = nullptr);

    // worker must implement WindowWorkerAccess; anything else (and null) is
    // ignored. Replaces an earlier worker of screenNr.
    void registerWindowWorker(int screenNr, QObject *worker);

    // The window controller's parts these calls reach; until they are set,
    // PressKey, ShowDisplayNr and DisableDisplayNr answer false locally.
    void setKeyHandler(std::function<bool(QKeyEvent *)> handler) { m_keyHandler = std::move(handler); }
    void setDisplayNumberHandlers(std::function<bool(int)> show, std::function<bool()> hide)
    {
        m_showDisplayNumber = std::move(show);
        m_hideDisplayNumber = std::move(hide);
    }

    // How many displays the forwarding addresses; the system's display count
    // unless set (a test seam and the place to pass a known count).
    void setDisplayCountSource(std::function<int()> source) { m_displayCount = std::move(source); }
    // Whether this process forwards; servesFirstDisplay unless set.
    void setFirstInstanceSource(std::function<bool()> source) { m_firstInstance = std::move(source); }

public slots:
    bool PlayBegin(int screenNr);
    bool PlayEnd(int screenNr);
    bool PlayForward(int screenNr);
    bool PlayRewind(int screenNr);
    bool PlayNextSpot(int screenNr, int splitNr);
    bool PlayPrevSpot(int screenNr, int splitNr);
    bool PlaySpot(int screenNr, int splitNr, const QString &spotName);
    bool ScreenSaver(int action);
    bool SetLiveTag(const QString &name, const QStringList &values);
    bool ClearLiveTags();
    bool TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr, int splitNr,
                      const QString &spotName, int totalNumberOfSpotsToPlay);
    bool TriggerEvent(int messageSubType, const QString &eventCode);
    bool TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent);
    bool TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr);
    bool TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr,
                      int splitNr);
    bool TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr,
                      int splitNr, const QString &spotName);
    void SetVisibility(bool visible);
    void SendLocalSpotMessage(const QString &uniqueID, const QByteArray &value);
    bool SetSecureSpotMode(int screenNr, int splitNr, bool lockSpot, int timeout);
    bool ResetSecureSpots();
    bool PressKey(int keyValue, int modifiers, const QString &keyString);
    bool ShowDisplayNr(int index);
    bool DisableDisplayNr();
    bool TriggerWindowActivity();

private:
    explicit PlayerControl(QObject *parent);

    WindowWorkerAccess *worker(int screenNr) const;
    QList<WindowWorkerAccess *> workers() const;
    AbstractSplit *split(int screenNr, int splitNr) const;
    bool seek(int screenNr, double seconds, bool absolute);
    bool refusedInSecureMode(AbstractSplit *split, const char *method) const;
    void forward(const QString &method, const QVariantList &arguments) const;

    QMap<int, QPointer<QObject>> m_workers;
    std::function<bool(QKeyEvent *)> m_keyHandler;
    std::function<bool(int)> m_showDisplayNumber;
    std::function<bool()> m_hideDisplayNumber;
    std::function<int()> m_displayCount;
    std::function<bool()> m_firstInstance;
};

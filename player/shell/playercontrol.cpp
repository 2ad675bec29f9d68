/*
 * Carries out remote control calls on the running player: seeking, changing spots, events, live
 * tags, screen saver, secure mode and display numbers. Window workers register per screen, and the
 * calls find their splits through them, either a single split by screen and id or the splits of
 * all windows. Key presses and display numbers go to handlers instead, which may be unset. Live
 * tags and display numbers also concern the players of other displays, so forward() repeats those
 * calls there. The bool results tell whether the call was accepted, not whether playback has
 * changed.
 */
#include "shell/playercontrol.h"

#include "bus/dbusutils.h"
#include "player/core/abstractsplit.h"
#include "player/core/playercontroller.h"
#include "player/core/split.h"
#include "playlist/livetag.h"
#include "runtime/logger.h"
#include "shell/communicationmanager.h"
#include "shell/screenidentity.h"
#include "shell/windowworkeraccess.h"
#include "system/displays.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QKeyEvent>
#include <QSet>

Q_LOGGING_CATEGORY(lcPlayerControl, "dbus.playercontrol")

namespace {

const QString controlInterface = QStringLiteral("com.orvanta.tools.ovPlayer.Control");

} // namespace

PlayerControl *PlayerControl::instance(QObject *parent)
{
    // The adaptor belongs to its parent; the QPointer turns null when that is deleted, so a later
    // call creates a new one rather than returning a dangling pointer.
    static QPointer<PlayerControl> control;
    if (!control)
        control = new PlayerControl(parent ? parent : QCoreApplication::instance());
    return control;
}

PlayerControl::PlayerControl(QObject *parent) : QDBusAbstractAdaptor(parent) {}

void PlayerControl::registerWindowWorker(int screenNr, QObject *worker)
{
    // The cast also fails for null, so what gets into the map implements WindowWorkerAccess. A
    // second worker for the same screen replaces the first.
    if (!qobject_cast<WindowWorkerAccess *>(worker))
        return;
    m_workers.insert(screenNr, worker);
}

WindowWorkerAccess *PlayerControl::worker(int screenNr) const
{
    const auto it = m_workers.constFind(screenNr);
    // qobject_cast passes null through, so an entry whose object is gone looks to callers like an
    // unknown screen.
    return it == m_workers.cend() ? nullptr : qobject_cast<WindowWorkerAccess *>(it->data());
}

QList<WindowWorkerAccess *> PlayerControl::workers() const
{
    return liveWindowWorkers(m_workers);
}

AbstractSplit *PlayerControl::split(int screenNr, int splitNr) const
{
    const WindowWorkerAccess *access = worker(screenNr);
    if (!access)
        return nullptr;
    for (AbstractSplit *split : access->allSplits()) {
        // The number is the split's own id, not its position in the list.
        if (split->getId() == splitNr)
            return split;
    }
    return nullptr;
}

// Moves every split of the screen that has a current player and skips the others. False means an
// unknown screen; a screen where nothing is playing still gives true.
bool PlayerControl::seek(int screenNr, double seconds, bool absolute)
{
    const WindowWorkerAccess *access = worker(screenNr);
    if (!access)
        return false;
    for (AbstractSplit *split : access->allSplits()) {
        if (PlayerController *player = split->currentPlayer())
            player->seek(seconds, absolute, true);
    }
    return true;
}

bool PlayerControl::PlayBegin(int screenNr)
{
    return seek(screenNr, 0, true);
}

bool PlayerControl::PlayEnd(int screenNr)
{
    // The same -5 as in PlayRewind, but passed as an absolute position; the flag alone tells the
    // two calls apart.
    return seek(screenNr, -5, true);
}

bool PlayerControl::PlayForward(int screenNr)
{
    return seek(screenNr, 5, false);
}

bool PlayerControl::PlayRewind(int screenNr)
{
    return seek(screenNr, -5, false);
}

// Dereferences the split, so callers test for null first and rely on the short circuit of ||.
bool PlayerControl::refusedInSecureMode(AbstractSplit *split, const char *method) const
{
    if (!split->inSecureSpotMode())
        return false;
    qCInfo(lcPlayerControl, "Ignored %s call due to secure spot mode", method);
    return true;
}

bool PlayerControl::PlayNextSpot(int screenNr, int splitNr)
{
    AbstractSplit *target = split(screenNr, splitNr);
    if (!target || refusedInSecureMode(target, "PlayNextSpot"))
        return false;
    target->queuePlayNextSpot();
    return true;
}

bool PlayerControl::PlayPrevSpot(int screenNr, int splitNr)
{
    AbstractSplit *target = split(screenNr, splitNr);
    if (!target || refusedInSecureMode(target, "PlayPrevSpot"))
        return false;
    target->playPrevSpot();
    return true;
}

bool PlayerControl::PlaySpot(int screenNr, int splitNr, const QString &spotName)
{
    AbstractSplit *target = split(screenNr, splitNr);
    if (!target || refusedInSecureMode(target, "PlaySpot"))
        return false;
    target->playGotoSpot(spotName, false, false, 0);
    return true;
}

// Action 0 switches the screen saver on, 1 switches it off and 2 only reports activity. It applies
// to the ordinary splits of all windows.
bool PlayerControl::ScreenSaver(int action)
{
    if (action < 0 || action > 2) {
        // Refused at the first split it would have been applied to.
        for (WindowWorkerAccess *access : workers()) {
            if (!access->ordinarySplits().isEmpty())
                return false;
        }
        // With no ordinary split there is nothing to refuse, so the answer is the same as for a
        // valid action.
        return true;
    }
    for (WindowWorkerAccess *access : workers()) {
        for (AbstractSplit *split : access->ordinarySplits()) {
            if (!split)
                continue;
            auto *ordinary = qobject_cast<Split *>(split);
            if (action == 2) {
                qCDebug(lcPlayerControl, "resetting activity timer via playercontrol");
                // Called by name, since the slot is reached through the meta-object; the direct
                // connection runs it before the loop goes on.
                QMetaObject::invokeMethod(split, "windowActivity", Qt::DirectConnection);
                continue;
            }
            const bool on = action == 0;
            // The timer restarts only on a real change and before the new state is set. Action 0
            // on a split whose saver is off gives on = true, which differs, so it is reset;
            // repeating action 0 leaves the timer alone.
            if (split->screenSaver() != on && ordinary)
                ordinary->resetActivityTimer();
            split->setScreenSaver(on);
        }
    }
    return true;
}

bool PlayerControl::SetLiveTag(const QString &name, const QStringList &values)
{
    // A reference is needed here: a copy would leave the shared store unchanged.
    auto &store = ov::psdata::liveTagValues();
    if (values.isEmpty())
        store.remove(name);
    else
        store.insert(name, QSet<QString>(values.cbegin(), values.cend()));
    forward(QStringLiteral("SetLiveTag"), {name, values});
    return true;
}

bool PlayerControl::ClearLiveTags()
{
    ov::psdata::liveTagValues() = {};
    forward(QStringLiteral("ClearLiveTags"), {});
    return true;
}

// The shorter forms fill in no interruption, screen 0, split 0, an empty spot name and a count of
// 0. The empty name means that no jump to a spot follows.
bool PlayerControl::TriggerEvent(int messageSubType, const QString &eventCode)
{
    return TriggerEvent(messageSubType, eventCode, false, 0, 0, QString(), 0);
}

bool PlayerControl::TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent)
{
    return TriggerEvent(messageSubType, eventCode, interruptSameEvent, 0, 0, QString(), 0);
}

bool PlayerControl::TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr)
{
    return TriggerEvent(messageSubType, eventCode, interruptSameEvent, screenNr, 0, QString(), 0);
}

bool PlayerControl::TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr,
                                 int splitNr)
{
    return TriggerEvent(messageSubType, eventCode, interruptSameEvent, screenNr, splitNr, QString(), 0);
}

bool PlayerControl::TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr,
                                 int splitNr, const QString &spotName)
{
    return TriggerEvent(messageSubType, eventCode, interruptSameEvent, screenNr, splitNr, spotName, 0);
}

// The event goes to the ordinary splits of all windows; screenNr and splitNr only choose the split
// that then jumps to spotName. Subtypes 0 and 1 trigger the event and differ in one flag, 2 and 3
// leave an event and ignore the spot name.
bool PlayerControl::TriggerEvent(int messageSubType, const QString &eventCode, bool interruptSameEvent, int screenNr,
                                 int splitNr, const QString &spotName, int totalNumberOfSpotsToPlay)
{
    // Held as a QPointer because the event calls below run before it is used and could delete the
    // split.
    QPointer<AbstractSplit> gotoTarget;
    if ((messageSubType == 0 || messageSubType == 1) && !spotName.isEmpty()) {
        gotoTarget = split(screenNr, splitNr);
        // Looked up before the loop, so that a wrong screen or split number fails before an event
        // has been triggered anywhere.
        if (!gotoTarget)
            return false;
    }
    for (WindowWorkerAccess *access : workers()) {
        for (AbstractSplit *target : access->ordinarySplits()) {
            if (!target)
                continue;
            if (target->inSecureSpotMode()) {
                qCInfo(lcPlayerControl, "Ignored TriggerEvent call due to secure spot mode");
                // A locked split is passed over, and the event still reaches the others.
                continue;
            }
            switch (messageSubType) {
            case 0:
                target->triggerEvent(eventCode, false, interruptSameEvent);
                break;
            case 1:
                target->triggerEvent(eventCode, true, interruptSameEvent);
                break;
            case 2:
                target->leaveEvent(16, true);
                break;
            case 3:
                target->leaveEvent(30, true);
                break;
            default:
                // The subtype is the same for all splits, so this is hit at the first one not
                // skipped, before any has been changed.
                return false;
            }
        }
    }
    // Comes last, so the jump follows the event handling of all splits. The pointer is null if no
    // jump was asked for or the split is gone.
    if (gotoTarget)
        gotoTarget->playGotoSpot(spotName, false, true, totalNumberOfSpotsToPlay);
    return true;
}

void PlayerControl::SetVisibility(bool visible)
{
    for (WindowWorkerAccess *access : workers())
        access->requestWindowVisible(visible);
}

void PlayerControl::SendLocalSpotMessage(const QString &uniqueID, const QByteArray &value)
{
    // The value arrives as raw bytes and is read as UTF-8; invalid sequences become replacement
    // characters.
    CommunicationManager::instance()->sendLocalSpotMessage(uniqueID, QString::fromUtf8(value));
}

bool PlayerControl::SetSecureSpotMode(int screenNr, int splitNr, bool lockSpot, int timeout)
{
    AbstractSplit *target = split(screenNr, splitNr);
    if (!target)
        return false;
    // Not refused in secure mode, unlike the spot calls, since this call also has to release the
    // lock.
    target->setSecureSpotMode(lockSpot, timeout);
    return true;
}

bool PlayerControl::ResetSecureSpots()
{
    for (WindowWorkerAccess *access : workers()) {
        // Uses allSplits, as split() does, so it reaches the same splits that SetSecureSpotMode
        // can lock.
        for (AbstractSplit *target : access->allSplits())
            target->setSecureSpotMode(false, 0);
    }
    return true;
}

bool PlayerControl::PressKey(int keyValue, int modifiers, const QString &keyString)
{
    if (!m_keyHandler)
        return false;
    // The event lives on the stack, so the handler must finish with it before returning. Only a
    // press is made, not a release.
    QKeyEvent event(QEvent::KeyPress, keyValue, Qt::KeyboardModifiers(modifiers), keyString, false, 1);
    return m_keyHandler(&event);
}

bool PlayerControl::ShowDisplayNr(int index)
{
    // The && keeps an unset handler from being called. The result speaks for this player alone;
    // what the others do is not known here.
    const bool shown = m_showDisplayNumber && m_showDisplayNumber(index);
    forward(QStringLiteral("ShowDisplayNr"), {index});
    return shown;
}

bool PlayerControl::DisableDisplayNr()
{
    const bool hidden = m_hideDisplayNumber && m_hideDisplayNumber();
    forward(QStringLiteral("DisableDisplayNr"), {});
    return hidden;
}

bool PlayerControl::TriggerWindowActivity()
{
    for (WindowWorkerAccess *access : workers()) {
        if (Logger::level() > 2)
            qCInfo(lcPlayerControl, "Triggering window activity");
        access->windowActivity();
    }
    return true;
}

// Only the first player sends calls on, so one that receives a forwarded call does not pass it
// round again. The handlers for the role and the display count replace the system's answers when
// they are set.
void PlayerControl::forward(const QString &method, const QVariantList &arguments) const
{
    const bool first = m_firstInstance ? m_firstInstance() : ScreenIdentity::servesFirstDisplay();
    if (!first)
        return;
    const int displays = m_displayCount ? m_displayCount() : SystemSpecific::getDisplayCount();
    const int own = ScreenIdentity::screenNr();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Players are numbered from 1 and the first is the sender, so the loop starts at 2: three
    // displays give calls to players 2 and 3, a single display gives none.
    for (int k = 2; k <= displays; ++k) {
        // Keeps the player from sending the call to its own bus name and so running it twice.
        if (k == own)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(ScreenIdentity::playerBusName(k), QStringLiteral("/"),
                                                           controlInterface, method);
        call.setArguments(arguments);
        // The reply is dropped anyway: sending without waiting keeps two
        // players that call each other from freezing both GUI threads.
        bus.send(call);
    }
}

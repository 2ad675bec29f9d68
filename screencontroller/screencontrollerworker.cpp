/*
 * Keeps a list of screen controllers in step with the connected displays and turns their settings
 * into switch, rotation and player steps. The constructor probes screens with short-lived
 * controllers, start() builds the lasting list, and work() is one tick: it re-reads the
 * configuration, emits the switch signals and schedules afterSwitch(). Display changes arrive by
 * name and may end in a rebuild of the list. m_controllers owns the controllers while ScreenInfo
 * holds bare pointers to them, so the two must change together.
 */
#include "screencontroller/screencontrollerworker.h"

#include "bus/overseerclient.h"
#include "screencontroller/displaydevicelist.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerlogging.h"
#include "screencontroller/screencontrollertiming.h"
#include "screencontroller/screeninfo.h"
#include "system/displays.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

const QString toolName = QStringLiteral("ovScreenController");

void heartbeat()
{
    OverseerClient::heartbeat(OverseerClient::interface(), toolName);
}

} // namespace

ScreenControllerWorker::ScreenControllerWorker()
{
    SystemSpecific::keepDisplayOn();
    ScreenControllerConfig *config = ScreenControllerConfig::instance();
    const int screens = config->getInt(QStringLiteral("NR_OF_SCREENS"));
    bool identified = false;
    for (int i = 1; i <= screens; ++i) {
        // Lives for one pass of the loop only, so nothing of it reaches m_controllers. With
        // NR_OF_SCREENS = 2 the names are INIT-1 and INIT-2; with 0 the loop does not run.
        auto controller = std::make_unique<ScreenController>(QStringLiteral("INIT-") + QString::number(i), i, this);
        if (controller->initialize())
            identified = true;
    }
    // Serial displays take a moment to come up before they answer.
    if (identified)
        QThread::msleep(static_cast<unsigned long>(screencontrollertiming::identificationMs()));
    if (config->getBool(QStringLiteral("ENABLE_AUTOSCREEN"))) {
        qCInfo(lcScreenControllerWorker, "Initially setup screens.");
        qCDebug(lcScreenControllerWorker, "Automatic screen set-up: the X server arranges the displays itself");
    }
}

ScreenControllerWorker::~ScreenControllerWorker()
{
    // Still null if start() never ran. The map is emptied before the controllers it points to are
    // deleted.
    if (m_screenInfo)
        m_screenInfo->clear();
    qDeleteAll(m_controllers);
    m_controllers.clear();
}

// Needs m_screenInfo, so start() must have created it, and a free screenNumber: the map would
// replace an entry with the same number while the list kept both controllers.
ScreenController *ScreenControllerWorker::addController(const QString &deviceName, int screenNumber)
{
    auto *controller = new ScreenController(deviceName, screenNumber);
    m_controllers.append(controller);
    m_screenInfo->insert(screenNumber, controller);
    controller->startJobs();
    controller->checkPlaytimes();
    return controller;
}

void ScreenControllerWorker::start()
{
    m_screenInfo = new ScreenInfo(QCoreApplication::instance());
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::screenAdded, this, &ScreenControllerWorker::addScreen);
        connect(gui, &QGuiApplication::screenRemoved, this, &ScreenControllerWorker::removeScreen);
    }
    const QStringList devices = displaydevicelist::deviceNames();
    qCInfo(lcScreenControllerWorker, "%d screens connected", int(devices.size()));
    int counter = 1;
    for (const QString &device : devices) {
        // Catches a name listed twice, as this loop itself fills m_controllers. The counter moves
        // only for a new controller: A, A, B become A = 1 and B = 2.
        const bool known = std::any_of(m_controllers.cbegin(), m_controllers.cend(),
                                       [&device](ScreenController *c) { return c->screenIdentifier() == device; });
        if (known)
            continue;
        addController(device, counter);
        ++counter;
    }
    bool rotated = false;
    applyOrientation(rotated, false);
    updatePlayers(false);
}

void ScreenControllerWorker::work()
{
    heartbeat();

    ScreenControllerConfig *config = ScreenControllerConfig::instance();
    const QString orientationKey = QStringLiteral("ORIENTATION");
    const QString orientation2Key = QStringLiteral("ORIENTATION_2");
    // Taken before readFromDatabase(), since afterwards there would be no old values to compare
    // with.
    const int orientation = config->getInt(orientationKey);
    const int orientation2 = config->getInt(orientation2Key);
    config->readFromDatabase();
    const bool orientationChanged = orientation != config->getInt(orientationKey)
        || orientation2 != config->getInt(orientation2Key);

    // Comparing each valid controller with the valid one before it finds any difference: on, on,
    // off ends as false. With no or one valid screen it stays true. This loop must finish before
    // the switch signals go out, because they carry the result.
    bool allScreensSame = true;
    bool havePrevious = false;
    bool previous = false;
    for (ScreenController *controller : qAsConst(m_controllers)) {
        controller->setupScreenType();
        if (!controller->valid()) {
            qCInfo(lcScreenControllerWorker, "sc settings are not valid.");
            controller->setStatus(ScreenController::statusUndetermined);
            continue;
        }
        emit controller->doUpdateScreenStatus(controller->screenIdentifier(), controller->screenType(),
                                              controller->shouldBeOn(), controller->rs232Configuration());
        controller->checkPlaytimes();
        if (havePrevious && previous != controller->shouldBeOn())
            allScreensSame = false;
        previous = controller->shouldBeOn();
        havePrevious = true;
    }

    bool anySwitched = false;
    bool anySwitchedOn = false;
    for (ScreenController *controller : qAsConst(m_controllers)) {
        if (!controller->valid())
            continue;
        // The flags are also set for a controller that is not active: it gets no switch signal,
        // yet afterSwitch() still updates the players.
        if (controller->actionNeeded()) {
            anySwitched = true;
            if (controller->shouldBeOn())
                anySwitchedOn = true;
            if (controller->active()) {
                if (controller->shouldBeOn())
                    emit controller->doScreenOn(controller->screenIdentifier(), controller->screenType(),
                                                allScreensSame, controller->rs232Configuration());
                else
                    emit controller->doScreenOff(controller->screenIdentifier(), controller->screenType(),
                                                 allScreensSame, controller->rs232Configuration());
            }
        }
        heartbeat();
    }

    // The flags are captured by value because work() has returned by the time the timer fires.
    // With this as context, deleting the worker cancels the call. The lambda runs from the event
    // loop, so tickDone is emitted first.
    QTimer::singleShot(screencontrollertiming::afterSwitchMs(), this,
                       [this, anySwitched, orientationChanged, anySwitchedOn] {
                           afterSwitch(anySwitched, orientationChanged, anySwitchedOn);
                       });
    emit tickDone(anySwitched, orientationChanged, anySwitchedOn);
}

void ScreenControllerWorker::afterSwitch(bool anySwitched, bool orientationChanged, bool anySwitchedOn)
{
    // A tick that only switches a screen off, with unchanged orientation settings, skips rotation
    // but still updates the players, because anySwitched is true.
    const bool skipRotation = !anySwitchedOn && !orientationChanged;
    bool rotated = false;
    applyOrientation(rotated, skipRotation);
    if (rotated)
        qCInfo(lcScreenControllerWorker, "Screen was rotated. Requesting player restart.");
    if (anySwitched || rotated)
        updatePlayers(rotated);
}

void ScreenControllerWorker::applyOrientation(bool &rotated, bool skipRotation)
{
    // Without any screen nothing was rotated.
    rotated = !m_controllers.isEmpty();
    for (ScreenController *controller : qAsConst(m_controllers)) {
        bool changed = false;
        controller->applyOrientation(changed, skipRotation);
        // One screen that did not change is enough to make the result false, so results of true
        // and false do not lead to a player restart.
        rotated = rotated && changed;
    }
}

void ScreenControllerWorker::updatePlayers(bool restart)
{
    // A screen whose settings are unusable says nothing about the others.
    for (ScreenController *controller : qAsConst(m_controllers)) {
        if (controller->valid())
            controller->updatePlayer(restart);
    }
}

// Settles the kept controllers with their numbers first, then gives each remaining device the
// lowest free number. With A on screen 1 (on) and B on screen 2 (off), B stays and used is {2}; A
// gets a new controller as 1, and a new C becomes 3.
void ScreenControllerWorker::reinitializeScreenControllers()
{
    qCDebug(lcScreenControllerWorker, "reinitialize screen controllers..");
    // Must come before the deletes below, or the map would keep pointers to deleted controllers.
    m_screenInfo->clear();

    const QList<ScreenController *> previous = m_controllers;
    m_controllers.clear();
    QSet<int> used;
    for (ScreenController *controller : previous) {
        const bool duplicate =
            std::any_of(m_controllers.cbegin(), m_controllers.cend(), [controller](ScreenController *c) {
                return c->screenIdentifier() == controller->screenIdentifier();
            });
        // A screen that should be on gets a fresh controller (and player);
        // one switched off stays as it is.
        if (controller->shouldBeOn() || duplicate) {
            delete controller;
            continue;
        }
        // Not checked against the connected devices: a switched-off screen keeps its controller
        // while its display is gone, and addScreenNamed() finds it by name on return.
        m_controllers.append(controller);
        m_screenInfo->insert(controller->screenNumber(), controller);
        used.insert(controller->screenNumber());
    }

    const QStringList devices = displaydevicelist::deviceNames();
    qCInfo(lcScreenControllerWorker, "%d screens connected", int(devices.size()));
    for (const QString &device : devices) {
        const bool known = std::any_of(m_controllers.cbegin(), m_controllers.cend(),
                                       [&device](ScreenController *c) { return c->screenIdentifier() == device; });
        if (known)
            continue;
        int number = 1;
        while (used.contains(number))
            ++number;
        addController(device, number);
        used.insert(number);
    }
    updatePlayers(true);
}

void ScreenControllerWorker::addScreen(QScreen *screen)
{
    addScreenNamed(screen->name());
}

void ScreenControllerWorker::removeScreen(QScreen *screen)
{
    removeScreenNamed(screen->name());
}

void ScreenControllerWorker::addScreenNamed(const QString &name)
{
    qCInfo(lcScreenControllerWorker, "Screen: %s added.", qUtf8Printable(name));
    bool known = false;
    for (ScreenController *controller : qAsConst(m_controllers)) {
        if (controller->screenIdentifier() == name) {
            known = true;
            emit controller->doScreenRemoved(false);
        }
    }
    if (!known)
        reinitializeScreenControllers();
}

void ScreenControllerWorker::removeScreenNamed(const QString &name)
{
    qCInfo(lcScreenControllerWorker, "Screen: %s removed.", qUtf8Printable(name));
    // A copy, because reinitializeScreenControllers() changes m_controllers and deletes
    // controllers. Afterwards the copy may hold dangling pointers, so the return after that call
    // must stay.
    const QList<ScreenController *> controllers = m_controllers;
    for (ScreenController *controller : controllers) {
        if (controller->screenIdentifier() != name)
            continue;
        if (controller->shouldBeOn()) {
            reinitializeScreenControllers();
            return;
        }
        emit controller->doScreenRemoved(true);
    }
}

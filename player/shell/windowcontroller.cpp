/*
 * Ties the windows of one player process to the rest of the player: it places them on their
 * screens, handles the control keys, shares out sound and tells the watchdog that the process is
 * alive. Key presses come in from the windows through eventFilter, from the remote control and
 * from an input device, whose keys are posted to a window first. handleKey decides whether a key
 * is the player's, and forwardKey carries it to the other player processes. setScreenNr has to run
 * before createScreens, since the number picks the one screen this process creates, its bus
 * identity and its name in heartbeats.
 */
#include "shell/windowcontroller.h"

#include "addons/addonmanager.h"
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "core/statsdbwriter.h"
#include "runtime/shutdownhelper.h"
#include "stores/anmwriter.h"
#include "screentools/screentools.h"
#include "shell/communicationmanager.h"
#include "shell/inputplugin.h"
#include "shell/inputplugininterface.h"
#include "shell/passworddialogcontroller.h"
#include "shell/playercontrol.h"
#include "shell/playerwindow.h"
#include "shell/screenidentity.h"
#include "shell/windowworker.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWindowController, "windowcontroller")

namespace {

constexpr int heartbeatIntervalMs = 20000;
// The longest time a resolution change may block this process while it waits for the watchdog.
constexpr int restartRequestTimeoutMs = 3000;

// A QPointer, because the parent may delete the controller. It then turns null by itself, and
// instance() builds a new one instead of returning a dangling pointer.
QPointer<WindowController> &theInstance()
{
    static QPointer<WindowController> controller;
    return controller;
}

// The screens by their left edge only, as the window placement has always
// ordered them.
QList<QScreen *> screensByLeftEdge()
{
    QList<QScreen *> screens = QGuiApplication::screens();
    // The stable sort keeps Qt's own order for screens that share a left edge, such as two stacked
    // above each other, so their numbers do not depend on the sort.
    std::stable_sort(screens.begin(), screens.end(),
                     [](const QScreen *a, const QScreen *b) { return a->geometry().left() < b->geometry().left(); });
    return screens;
}

// The name under which the watchdog knows this process: 0 and 1 give ovPlayer, 2 gives ovPlayer2.
// Heartbeat and restart request both use it, so they refer to the same tool.
QString toolName(int screenNr)
{
    return screenNr <= 1 ? QStringLiteral("ovPlayer") : QStringLiteral("ovPlayer%1").arg(screenNr);
}

bool setting(QLatin1String key)
{
    return PlayerConfig::instance()->getBool(key);
}

} // namespace

WindowController::WindowController(QObject *parent)
    : QObject(parent)
{
    m_hideMouse = setting(playerkeys::HIDE_MOUSE);
    applyMouseCursor();
    m_heartbeatTimer.setInterval(heartbeatIntervalMs);
    // Unset or non-numeric text reads as 0, which leaves the interval at 20 seconds. A value of
    // 500 would send a heartbeat twice a second.
    const int testInterval = qEnvironmentVariableIntValue("OV_PLAYER_HEARTBEAT_MS");
    if (testInterval > 0)
        m_heartbeatTimer.setInterval(testInterval);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &WindowController::sendOverseerHeartbeat);
    m_heartbeatTimer.start();
    // The remote control's key presses and display numbers act on these
    // windows; the guard covers a control that outlives this controller.
    const QPointer<WindowController> self(this);
    PlayerControl *control = PlayerControl::instance(parent);
    // Once the controller is gone the handler answers false, which means the key was not taken.
    control->setKeyHandler([self](QKeyEvent *event) { return self && self->handleKey(event); });
    control->setDisplayNumberHandlers([self](int index) { return self && self->showDisplayNumber(index); },
                                      [self] { return self && self->hideDisplayNumber(); });
    // The first heartbeat goes out when the event loop runs, not 20 seconds later. It is not sent
    // from here directly because the name in it depends on m_screenNr, which setScreenNr can still
    // change after construction.
    QTimer::singleShot(0, this, &WindowController::sendOverseerHeartbeat);
    connectInputDevice();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QCoreApplication::aboutToQuit, this, &WindowController::aboutToQuit);
        // Must be direct: the session manager is only valid during the signal, and
        // m_acceptNextClose has to be set before the close events of the ending session arrive.
        connect(app, &QGuiApplication::commitDataRequest, this, &WindowController::sessionEndRequested,
                Qt::DirectConnection);
    }
}

// An input device comes as a Qt plug-in addon; without one, or when it does
// not load or is no input plug-in, the windows simply get no device events.
void WindowController::connectInputDevice()
{
    auto *addon = qobject_cast<InputPlugin *>(AddonManager::instance()->getAddon(QStringLiteral("InputPlugin")));
    qCDebug(lcWindowController) << "input plugin: " << addon;
    if (!addon || !addon->ensureLoaded())
        return;
    auto *device = qobject_cast<InputPluginInterface *>(addon->instance());
    if (!device)
        return;
    // Mode and configuration file come first, then the handlers, then the query for the present
    // state, and start last. An event sent right after start thus finds its handler.
    device->setMode(0);
    device->setConfigFile(QString::fromStdString(paths::getIniDir()) + QStringLiteral("InputPlugin.ini"));
    const QPointer<WindowController> self(this);
    // postEvent takes ownership and deletes the event after delivery, so the window gets a copy on
    // the heap and not the device's own event. The posted key then takes the normal way through
    // the window's event handling. A key for a screen that has no window in this process is
    // dropped.
    device->setKeyHandler([self](QKeyEvent *event, int screenNr) {
        PlayerWindow *window = self ? self->windowForScreen(screenNr) : nullptr;
        if (window && event)
            QCoreApplication::postEvent(window, new QKeyEvent(event->type(), event->key(), event->modifiers(),
                                                              event->text(), event->isAutoRepeat(),
                                                              ushort(event->count())));
    });
    // Needs no guard, as it does not touch the controller.
    device->setSpotMessageHandler([](const QString &uniqueID, const QString &value) {
        CommunicationManager::instance()->sendLocalSpotMessage(uniqueID, value);
    });
    device->setConnectionHandler([self](bool connected) {
        // Read at each change, so switching the setting takes effect without connecting the device
        // again. When it is off, the log line is left out as well.
        if (!self || !setting(playerkeys::SEND_DEVICE_ANM))
            return;
        self->writeDeviceNotification(connected);
        qCInfo(lcWindowController, "Input plugin device (e.g. Griffin) has been %s",
               connected ? "connected" : "disconnected");
    });
    device->setActivityHandler([self](QEvent *event) {
        if (!self || !event)
            return;
        qCDebug(lcWindowController) << "Input Plugin User Activity: " << event->type();
        // Wheel and None do not count as user activity. Other event types reach the windows
        // through windowActivity, which registerScreen connects.
        if (event->type() != QEvent::None && event->type() != QEvent::Wheel)
            emit self->windowActivity();
    });
    // The handler above reports changes, so the state at start is asked for once here and written
    // in the same way.
    const bool connected = device->deviceConnected();
    if (setting(playerkeys::SEND_DEVICE_ANM))
        writeDeviceNotification(connected);
    qCInfo(lcWindowController, "Input plugin device (e.g. Griffin) is %s", connected ? "connected" : "disconnected");
    device->start();
}

// A connected device closes the open notification, a disconnected one opens it.
void WindowController::writeDeviceNotification(bool connected)
{
    AnmMessage message(0, 5, 0);
    message.setHandled(connected);
    AnmWriter::instance()->writeMessage(message);
}

// The parent counts only for the call that creates the controller. Later calls return the existing
// one and ignore it.
WindowController *WindowController::instance(QObject *parent)
{
    QPointer<WindowController> &controller = theInstance();
    if (!controller)
        controller = new WindowController(parent);
    return controller;
}

// Numbers start at 1 from the left, so number 2 watches the second screen. A number without a
// screen watches none, and a resolution change then triggers no restart. The screen is the context
// object, so the connection ends when the screen is removed.
void WindowController::setScreenNr(int screenNr)
{
    m_screenNr = screenNr;
    ScreenIdentity::setScreenNr(screenNr);
    const QList<QScreen *> screens = screensByLeftEdge();
    if (screenNr - 1 >= 0 && screenNr - 1 < screens.size()) {
        QScreen *screen = screens.at(screenNr - 1);
        connect(screen, &QScreen::geometryChanged, screen, [this, screen] { restartForResolutionChange(screen); },
                Qt::DirectConnection);
    }
}

// The restart request goes out, bounded, while the bus is still connected;
// only then is the exit prepared (which releases the bus).
void WindowController::restartForResolutionChange(QScreen *screen)
{
    qCInfo(lcWindowController, "Screen resolution change detected on screen '%s'", qUtf8Printable(screen->name()));
    qCInfo(lcWindowController, "Requesting Overseer for Player restart");
    QDBusMessage call = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/"),
                                                       OverseerClient::interfaceName(), QStringLiteral("restartTool"));
    call.setArguments({toolName(m_screenNr)});
    // The reply is not looked at: the process exits in any case, after at most 3 seconds if the
    // watchdog does not answer.
    DBusUtils::sessionBus().call(call, QDBus::Block, restartRequestTimeoutMs);
    ShutdownHelper::instance().prepareExit();
    ShutdownHelper::instance().exit(0);
}

// True for the process that handles keys before forwarding them. Player 2 takes this role when the
// first display is set to be its own.
bool WindowController::servesFirstDisplay() const
{
    return m_screenNr == 1 || (m_screenNr == 2 && ScreenIdentity::firstDisplayIsPlayer2());
}

// Skips windows that have been deleted, whose QPointer is null. Callers have to expect null for a
// number that is not registered here.
PlayerWindow *WindowController::windowForScreen(int screenNr) const
{
    for (const QPointer<PlayerWindow> &window : m_windows) {
        if (window && window->screennr() == screenNr)
            return window;
    }
    return nullptr;
}

// Plain pointers to the windows still alive, in the order they were registered. They are meant for
// immediate use, since nothing clears them when a window goes away.
QList<PlayerWindow *> WindowController::windowList() const
{
    QList<PlayerWindow *> windows;
    for (const QPointer<PlayerWindow> &window : m_windows) {
        if (window)
            windows << window;
    }
    return windows;
}

bool WindowController::showDisplayNumber(int index)
{
    bool all = true;
    for (PlayerWindow *window : windowList()) {
        window->setIndexNumber(index);
        window->setIndexNumberVisible(true);
        // The state is read back, so the result tells whether the windows took over the number. A
        // window that fails does not stop the loop, and the rest are still set. With no windows
        // the result is true.
        all = all && window->indexNumber() == index && window->indexNumberVisible();
    }
    return all;
}

bool WindowController::hideDisplayNumber()
{
    bool all = true;
    for (PlayerWindow *window : windowList()) {
        window->setIndexNumberVisible(false);
        all = all && !window->indexNumberVisible();
    }
    return all;
}

// One override cursor, changed in place: pushing one per toggle would pile
// them up.
void WindowController::applyMouseCursor()
{
    // Without a QGuiApplication there is no cursor to set, and creating a QPixmap would not be
    // allowed.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QCursor cursor(Qt::ArrowCursor);
    if (m_hideMouse) {
        // Hiding works by showing a fully transparent image, so hidden and visible go through the
        // same override call.
        QPixmap transparent(32, 32);
        transparent.fill(Qt::transparent);
        cursor = QCursor(transparent);
    }
    // The first call pushes the override cursor and the later ones replace it.
    // changeOverrideCursor has no effect while nothing has been pushed, hence the flag.
    if (m_cursorPushed) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        m_cursorPushed = true;
    }
}

void WindowController::createScreens()
{
    const QString mode = PlayerConfig::instance()->getString(playerkeys::SCREEN_MODE);
    // The rules below run in order and a later one wins. With one screen and the first display
    // given to player 2, count becomes 2 and process 2 gets its window. If the environment
    // variable is set or the mode is Window or Scale, count falls back to 1, and process 2 creates
    // nothing and logs the warning.
    int count = QGuiApplication::screens().size();
    if (count == 1 && ScreenIdentity::firstDisplayIsPlayer2()) {
        qCInfo(lcWindowController, "Offsetting first display to be ovPlayer2");
        count = 2;
    }
    if (qEnvironmentVariableIsSet("OV_NO_MULTI_MONITOR")) {
        qCDebug(lcWindowController, "Setting needed screens to 1 due to environment");
        count = 1;
    }
    if (mode.compare(QLatin1String("Window"), Qt::CaseInsensitive) == 0
        || mode.compare(QLatin1String("Scale"), Qt::CaseInsensitive) == 0)
        count = 1;
    for (int id = 1; id <= count; ++id) {
        // At most one signal is emitted, for this process's own number. The other numbers belong
        // to other player processes.
        if (id == m_screenNr)
            emit doCreateScreen(id);
    }
    if (count < m_screenNr)
        qCWarning(lcWindowController,
                  "\n\nPlayer %d has started, but will be hidden! (window mode might be activated)\n\n", m_screenNr);
}

// The window gets its number and connections first, is then placed and shown, and is initialized
// last. The worker is asked for after initialize() and may be null, in which case heartbeat
// records are not connected.
void WindowController::registerScreen(PlayerWindow *window, int screenNr)
{
    if (!window)
        return;
    ++m_windowCount;
    window->setScreennr(screenNr);
    // The connections run both ways: sound and topmost requests come up from the window, while
    // user activity goes down to it.
    connect(window, &PlayerWindow::setWindowPlaysSound, this, &WindowController::setWindowPlaysSound);
    connect(this, &WindowController::windowActivity, window, &PlayerWindow::windowActivity);
    connect(window, &PlayerWindow::deactivateTopmost, this, &WindowController::deactivateTopmost);
    placeWindow(window, screenNr);
    window->requestActivate();
    window->raise();
    m_windows << window;
    window->setEventHandler(this);
    window->initialize();
    if (WindowWorker *worker = window->worker())
        connect(worker, &WindowWorker::heartbeatDbRecordRequested, StatsDbWriter::instance(),
                &StatsDbWriter::writeHeartbeatForScreen);
}

void WindowController::placeWindow(PlayerWindow *window, int screenNr)
{
    PlayerConfig *config = PlayerConfig::instance();
    const QString mode = config->getString(playerkeys::SCREEN_MODE);
    const bool windowed = mode.compare(QLatin1String("Window"), Qt::CaseInsensitive) == 0;
    const bool scaled = mode.compare(QLatin1String("Scale"), Qt::CaseInsensitive) == 0;
    const bool fullscreen = mode.compare(QLatin1String("Fullscreen"), Qt::CaseInsensitive) == 0;
    const QList<QScreen *> screens = screensByLeftEdge();
    int index = screenNr - 1;
    // When the first display belongs to player 2, the numbers move down by one: screen number 2
    // has index 1, which becomes 0, the leftmost screen.
    if (ScreenIdentity::firstDisplayIsPlayer2() && screenNr >= 2)
        --index;
    const bool validIndex = index >= 0 && index < screens.size();
    if (validIndex) {
        window->setFramePosition(QPoint(0, 0));
        window->setScreen(screens.at(index));
        window->setGeometry(screens.at(index)->geometry());
    }
    const bool hideTitle = config->getBool(playerkeys::HIDE_TITLEBAR);
    if (!fullscreen)
        window->setFlag(Qt::CustomizeWindowHint, hideTitle);
    if (windowed) {
        window->resize(config->getInt(playerkeys::WINDOW_WIDTH), config->getInt(playerkeys::WINDOW_HEIGHT));
    } else if (scaled && !QGuiApplication::screens().isEmpty()) {
        const QRect first = QGuiApplication::screens().constFirst()->geometry();
        const double factor = config->getInt(playerkeys::WINDOW_SCALE) / 100.0;
        // The scale is a percentage of the first screen in Qt's list, not the leftmost one, and is
        // capped at that screen's size. On 1920 x 1080, 50 gives 960 x 540, while 150 stays at
        // 1920 x 1080.
        window->resize(int(std::min<double>(first.width(), first.width() * factor)),
                       int(std::min<double>(first.height(), first.height() * factor)));
    }
    if (windowed || scaled) {
        window->setFlag(Qt::CustomizeWindowHint, hideTitle);
        window->setClearBeforeRendering(true);
        window->setPosition(config->getInt(playerkeys::WINDOW_X), config->getInt(playerkeys::WINDOW_Y));
        // The new flags are added to those already set. Assigning them alone would drop the title
        // bar hint from above.
        window->setFlags(window->flags() | Qt::FramelessWindowHint | Qt::WindowOverridesSystemGestures);
    } else {
        window->setFlags(window->flags() | Qt::FramelessWindowHint | Qt::WindowOverridesSystemGestures
                         | Qt::MaximizeUsingFullscreenGeometryHint);
        if (qEnvironmentVariableIsSet("OV_NO_MULTI_MONITOR")) {
            // With this variable set the window goes to where the mouse pointer is, and the
            // geometry of a chosen screen is not applied again.
            window->setPosition(QCursor::pos());
        } else if (!screens.isEmpty()) {
            // An index without a screen falls back to the leftmost one, so the window still shows
            // up somewhere.
            QScreen *target = validIndex ? screens.at(index) : screens.constFirst();
            window->setScreen(target);
            window->setGeometry(target->geometry());
        }
    }
    // The flags are complete before show(), so the window appears with its final frame and
    // stacking.
    window->setFlag(Qt::WindowStaysOnTopHint, config->getBool(playerkeys::WINDOW_FORCE_TOPMOST));
    window->show();
}

bool WindowController::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // In the process that serves the first display a key is tried here first. If it is not the
        // player's, false lets the window have it and nothing is forwarded. Other processes skip
        // this test, and forwardKey handles the key for them.
        if (servesFirstDisplay() && !handleKey(key))
            return false;
        forwardKey(key);
        // True swallows the key. With the setting on, the window receives it too, in addition to
        // what the player did with it.
        return !setting(playerkeys::CONTROL_KEYS_USER_ACTIVITY);
    }
    if (event->type() == QEvent::Close) {
        if (m_acceptNextClose) {
            qCDebug(lcWindowController, "received closing signal - accepting it due to shutdown message...");
            event->accept();
            // The permission is good for one close event, and the next one is refused again unless
            // another session end request comes.
            m_acceptNextClose = false;
        } else {
            qCDebug(lcWindowController, "received closing signal - ignoring it...");
            event->ignore();
        }
        // False in both cases, so the window still sees the event. The decision travels in its
        // accepted flag, and an ignored close leaves the window open.
        return false;
    }
    return false;
}

// Key presses go to the other player processes without waiting for them (a
// blocking call would freeze both processes while one is busy); this
// process's own name is served here directly.
void WindowController::forwardKey(QKeyEvent *event)
{
    const int screens = QGuiApplication::screens().size();
    for (int k = 1; k <= screens; ++k) {
        // eventFilter has already run handleKey in this case. Running it again would undo toggles
        // such as F1 or F2.
        if (k == 1 && m_screenNr == 1)
            continue;
        if (k == m_screenNr) {
            // Example with two screens and player 2 not serving the first display: k = 1 sends the
            // key to player 1, and k = 2 handles it here. If player 2 serves the first display,
            // eventFilter has done so already.
            if (!servesFirstDisplay())
                handleKey(event);
            continue;
        }
        const QString name = ScreenIdentity::playerBusName(k);
        // An unclaimed name means that this player is not running. The key is skipped for it and
        // the loop goes on to the next.
        if (!DBusUtils::isServiceRegistered(name)) {
            qCDebug(lcWindowController, "Service '%s' not claimed on DBus, cannot send key press event.",
                    qUtf8Printable(name));
            continue;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/"),
                                                           QStringLiteral("com.orvanta.tools.ovPlayer.Control"),
                                                           QStringLiteral("PressKey"));
        // Key, modifiers and text are sent, but not the auto-repeat state or the count.
        call.setArguments({event->key(), int(event->modifiers()), event->text()});
        DBusUtils::sessionBus().asyncCall(call);
    }
}

// Returns whether the key belongs to the player under the present settings, even if no window
// exists to act on it. It does not forward anything itself, so a key handed in by the remote
// control stays in this process.
bool WindowController::handleKey(QKeyEvent *event)
{
    const QList<PlayerWindow *> windows = windowList().mid(0, m_windowCount);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        for (PlayerWindow *window : windows)
            window->hideDialog();
        return true;
    case Qt::Key_F1:
        if (!setting(playerkeys::KEYS_MOUSETOGGLE_ENABLE))
            return false;
        // Changes the state in memory only. The configured value applies again when the controller
        // is next created.
        m_hideMouse = !m_hideMouse;
        applyMouseCursor();
        return true;
    case Qt::Key_F2:
    case Qt::Key_F3:
        if (!setting(playerkeys::KEYS_DEBUG_ENABLE))
            return false;
        for (PlayerWindow *window : windows) {
            if (event->key() == Qt::Key_F2)
                window->toggleDebugOverlayPlayer();
            else
                window->toggleDebugOverlayBlock();
        }
        return true;
    case Qt::Key_F6:
        if (!setting(playerkeys::KEYS_VIGIL_ENABLE) || !setting(playerkeys::KEYS_ADMIN_ENABLE))
            return false;
        firstWindowConfiguration(PasswordDialogController::Action_vigil);
        return true;
    case Qt::Key_F7: {
        if (!setting(playerkeys::KEYS_VIRTUAL_KEYBOARD_ENABLE))
            return false;
        // If at least one window lacks the keyboard, it is shown on all of them, and it is hidden
        // only when all have it. Windows in different states thus come into step at the first
        // press.
        const bool anyHidden = std::any_of(windows.cbegin(), windows.cend(),
                                           [](PlayerWindow *window) { return !window->virtualKeyboardVisible(); });
        for (PlayerWindow *window : windows)
            window->showVirtualKeyboard(anyHidden, 2);
        return true;
    }
    case Qt::Key_F8:
        if (!setting(playerkeys::KEYS_STATUS_ENABLE))
            return false;
        // Shift with F8 is taken without any action, so it does not fall through to the content.
        if (!shift) {
            for (PlayerWindow *window : windows)
                window->toggleInfoDialog();
        }
        return true;
    case Qt::Key_F9:
        // Nothing happens here for F9. The answer alone keeps Shift with F9 away from the content
        // while debugging is enabled.
        return setting(playerkeys::KEYS_DEBUG_ENABLE) && shift;
    case Qt::Key_F10:
        if (!setting(playerkeys::KEYS_INITBOX_ENABLE))
            return false;
        if (!shift)
            firstWindowConfiguration(PasswordDialogController::Action_initbox);
        return true;
    case Qt::Key_F11:
        if (!setting(playerkeys::KEYS_ADMIN_ENABLE))
            return false;
        // A player that does not serve the first display leaves F11 to player 1 while that one is
        // on the bus, so that two processes do not both open the dialog. If player 1 is absent,
        // this process opens it.
        if (!servesFirstDisplay() && DBusUtils::isServiceRegistered(ScreenIdentity::playerBusName(1)))
            return false;
        firstWindowConfiguration(PasswordDialogController::Action_shell);
        return true;
    case Qt::Key_F12:
        if (!setting(playerkeys::KEYS_ADMIN_ENABLE))
            return false;
        firstWindowConfiguration(PasswordDialogController::Action_terminate);
        return true;
    default:
        return false;
    }
}

void WindowController::firstWindowConfiguration(int action)
{
    const QList<PlayerWindow *> windows = windowList();
    // The count goes up at registration and does not show whether a window still lives, so the
    // list is tested too. constFirst() must not be called on an empty list.
    if (m_windowCount <= 0 || windows.isEmpty())
        return;
    PlayerWindow *first = windows.constFirst();
    first->enterConfiguration(PasswordDialogController::action_t(action));
    first->raise();
    first->requestActivate();
}

void WindowController::sendOverseerHeartbeat()
{
    for (PlayerWindow *window : windowList()) {
        // One window with a stuck worker holds back the heartbeat of the whole process, so the
        // watchdog hears nothing from it. With no windows yet, the heartbeat is sent.
        if (!window->workerAlive()) {
            qCWarning(lcWindowController, "Unresponsive thread found. Won't send heartbeat to overseer.");
            return;
        }
    }
    qCDebug(lcWindowController, "Sending heartbeat to overseer.");
    OverseerClient::heartbeat(OverseerClient::interface(), toolName(m_screenNr));
}

void WindowController::setWindowPlaysSound(PlayerWindow *window, bool sound)
{
    if (sound) {
        // The set holds the windows that play sound at present. While it has an entry, split audio
        // is off everywhere, including in the window that reported.
        m_soundWindows.insert(window);
        for (PlayerWindow *each : windowList())
            each->setAudioSplitPlaying(false);
        return;
    }
    m_soundWindows.remove(window);
    // Another window still plays sound, so split audio stays off. It comes back when the last
    // entry has gone.
    if (!m_soundWindows.isEmpty())
        return;
    for (PlayerWindow *each : windowList()) {
        // One window is enough: they are asked in order of registration, and the first that
        // accepts ends the loop.
        if (each->setAudioSplitPlaying(true))
            break;
    }
}

// Opens the way for the next close event, which eventFilter would otherwise refuse.
void WindowController::sessionEndRequested(QSessionManager &manager)
{
    Q_UNUSED(manager)
    m_acceptNextClose = true;
}

// Runs on a regular quit. The bus connection is given up first, before the remaining preparations
// for the exit.
void WindowController::aboutToQuit()
{
    qCDebug(lcWindowController, "about to quit.");
    ShutdownHelper::instance().disconnectDBus();
    ShutdownHelper::instance().prepareExit();
}

// Returns the text of a resource or file. With OV_SHADER_DEBUG set to 1, a file in the cache
// folder can stand in for a built-in resource, so a shader can be tried out without building
// again.
QString WindowController::loadResource(const QString &path)
{
    QString source = path;
    if (qEnvironmentVariable("OV_SHADER_DEBUG") == QLatin1String("1") && path.startsWith(QLatin1String(":/"))
        && path.count(QLatin1Char(':')) == 1) {
        // mid(2) cuts off ":/", so ":/shaders/a.frag" becomes "shaders/a.frag" behind the cache
        // folder. The folder path therefore has to end with a separator.
        const QString candidate = QDir::toNativeSeparators(QString::fromStdString(paths::getCacheDir()) + path.mid(2));
        if (QFile::exists(candidate)) {
            qCDebug(lcWindowController) << "Loading" << candidate << "instead of" << path;
            source = candidate;
        } else {
            // A missing replacement is no error: source still holds the resource path, which is
            // loaded as usual.
            qCWarning(lcWindowController) << candidate << "shader inject source not found";
        }
    }
    if (source.isEmpty())
        return QString();
    QFile file(source);
    // A file that cannot be opened gives an empty string, which the caller cannot tell apart from
    // an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

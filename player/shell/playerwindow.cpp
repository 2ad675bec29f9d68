/*
 * Runs one player window: it creates the Overlay and WindowWorker for its screen, keeps the
 * visibility state of dialogs, debug overlays and virtual keyboard, and spreads user input as
 * activity. The constructor only prepares the window; setScreennr() has to come before
 * initialize(), which builds the worker and wires its signals. Until then, calls meant for the
 * worker do nothing or return a default. eventFilter() reports input to the workers of the windows
 * in this process and to the players of other displays over D-Bus. Dialog changes write the
 * members first and then emit the signal.
 */
#include "shell/playerwindow.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "core/overlay.h"
#include "core/playerconfig.h"
#include "content/virtualkeyboard.h"
#include "core/playersettingkeys.h"
#include "runtime/logger.h"
#include "screentools/screentools.h"
#include "shell/graphicsdetails.h"
#include "shell/screenidentity.h"
#include "shell/windowcontroller.h"
#include "shell/windowworker.h"
#include "system/displays.h"
#include "system/systeminfo.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickItem>

Q_LOGGING_CATEGORY(lcPlayerWindow, "playerwindow")

namespace {

constexpr qint64 workerStampMaxAgeMs = 20000;

const char *showing(bool visible)
{
    return visible ? "Showing" : "Hiding";
}

} // namespace

PlayerWindow::PlayerWindow(QWindow *parent)
    : QQuickWindow(parent)
{
    setFlag(Qt::CustomizeWindowHint, true);
    setClearBeforeRendering(true);
    // Asks Qt to keep the context and the scene graph while the window is hidden. The worker hides
    // and shows the window through setWindowVisible, and without this a new showing could have to
    // rebuild both.
    setPersistentOpenGLContext(true);
    setPersistentSceneGraph(true);
    // Direct, so the slot runs inside the emission, while it can still make the context current. A
    // queued call could come when the context already belongs to the render thread.
    connect(this, &QQuickWindow::openglContextCreated, this, &PlayerWindow::setOpenGLInfo, Qt::DirectConnection);
    connect(this, &QQuickWindow::activeFocusItemChanged, this, &PlayerWindow::checkVirtualKeyboardVisibility);
}

PlayerWindow::~PlayerWindow()
{
    // The worker stops its splits' players, the overlay's among them: it goes
    // before the overlay, which the window's other children would take first.
    delete m_worker;
    qCDebug(lcPlayerWindow, "~PlayerWindow() done");
}

// Screen number and size are read here once, so both must be set before. The overlay comes first
// because the worker receives it. A second call would create another overlay and worker.
void PlayerWindow::initialize()
{
    m_overlay = new Overlay(m_screennr, this);
    setTitle(QStringLiteral("Player (Screen %1)").arg(m_screennr));
    emit screenNrChanged();
    m_worker = new WindowWorker(this, width(), height(), m_screennr, m_overlay);
    connect(m_worker, &WindowWorker::playlistOkChanged, this, &PlayerWindow::playlistOkChanged);
    connect(m_worker, &WindowWorker::heartbeat, this, &PlayerWindow::workerHeartbeat);
    connect(m_worker, &WindowWorker::setWindowVisible, this, &QWindow::setVisible);
    // The window filters its own events, so eventFilter() sees them before they are passed on to
    // the items.
    installEventFilter(this);
    connect(m_worker, &WindowWorker::playerCreated, this, &PlayerWindow::playerCreated);
    connect(m_worker, &WindowWorker::clearSplitRects, this, &PlayerWindow::clearSplitRects);
    connect(m_worker, &WindowWorker::createSplitRect, this, &PlayerWindow::createSplitRect);
    connect(m_worker, &WindowWorker::removeSplitRect, this, &PlayerWindow::removeSplitRect);
    connect(m_worker, &WindowWorker::currentPlayerChanged, this, &PlayerWindow::currentPlayerChanged);
    // The string form is checked only at run time: renaming hideDialog() on one side still
    // compiles, and the connection then fails with just a warning.
    connect(m_worker, SIGNAL(hideDialog()), this, SLOT(hideDialog()));
    connect(m_worker, &WindowWorker::setInfoDialogVisible, this, [this](bool visible, bool startup) {
        m_infoDialogVisible = visible;
        m_infoDialogStartup = startup;
        if (!visible)
            m_infoDialogPage = 0;
        emit infoDialogChanged();
    });
    connect(m_worker, &WindowWorker::setWindowPlaysSound, this,
            [this](bool sound) { emit setWindowPlaysSound(this, sound); });
    qCDebug(lcPlayerWindow, "Player window created (wid=%llu).", static_cast<unsigned long long>(winId()));
    // Cleared last, so whoever waits for the signal finds overlay and worker in place and
    // connected.
    m_isInitializing = false;
    emit isInitializingChanged();
}

Overlay *PlayerWindow::overlay() const
{
    return m_overlay;
}

WindowWorker *PlayerWindow::worker() const
{
    return m_worker;
}

void PlayerWindow::setScreennr(int screenNr)
{
    m_screennr = screenNr;
}

bool PlayerWindow::playlistOk() const
{
    return m_worker ? m_worker->playlistOk() : true;
}

QString PlayerWindow::cachePath()
{
    return QString::fromStdString(paths::getCacheSubDir(Logger::logName()));
}

void PlayerWindow::startLoop()
{
    if (m_worker)
        m_worker->startLoop();
}

void PlayerWindow::setPasswordDialogVisible(bool visible)
{
    m_passwordDialogVisible = visible;
    emit passwordDialogChanged();
}

void PlayerWindow::setIndexNumber(int index)
{
    if (index == m_indexNumber)
        return;
    m_indexNumber = index;
    qCInfo(lcPlayerWindow, "Setting index number to %d", index);
    emit indexNumberChanged();
}

void PlayerWindow::setIndexNumberVisible(bool visible)
{
    if (visible == m_indexNumberVisible)
        return;
    m_indexNumberVisible = visible;
    qCInfo(lcPlayerWindow, "%s index number", showing(visible));
    emit indexNumberChanged();
}

// Writes the keyboard state directly instead of through showVirtualKeyboard(), so a keyboard held
// at any request level closes as well.
void PlayerWindow::hideDialog()
{
    m_infoDialogVisible = false;
    m_infoDialogPage = 0;
    emit infoDialogChanged();
    m_passwordDialogVisible = false;
    emit passwordDialogChanged();
    m_virtualKeyboardVisible = false;
    m_keyboardRequestLevel = 2;
    emit virtualKeyboardChanged();
    m_debugOverlayBlockVisible = false;
    emit debugOverlayVisibleChanged();
    m_debugOverlayPlayerVisible = false;
    emit debugOverlayVisibleChanged();
    qCInfo(lcPlayerWindow, "Hiding all dialogs");
}

void PlayerWindow::toggleDebugOverlayPlayer()
{
    m_debugOverlayPlayerVisible = !m_debugOverlayPlayerVisible;
    qCInfo(lcPlayerWindow, "%s spot debug dialog", showing(m_debugOverlayPlayerVisible));
    emit debugOverlayVisibleChanged();
}

void PlayerWindow::toggleDebugOverlayBlock()
{
    m_debugOverlayBlockVisible = !m_debugOverlayBlockVisible;
    qCInfo(lcPlayerWindow, "%s playlist debug dialog", showing(m_debugOverlayBlockVisible));
    emit debugOverlayVisibleChanged();
}

void PlayerWindow::toggleInfoDialog()
{
    if (!m_infoDialogVisible) {
        m_infoDialogVisible = true;
        m_infoDialogPage = 0;
    } else if (m_infoDialogPage == 0) {
        m_infoDialogPage = 1;
    } else {
        m_infoDialogVisible = false;
    }
    qCInfo(lcPlayerWindow, "%s info dialog %d", showing(m_infoDialogVisible), int(m_infoDialogPage) + 1);
    emit infoDialogChanged();
    // Reset only after the log and the signal: closing from page 1 logs "Hiding info dialog 2",
    // and directly called listeners still read page 1. The next toggle starts at page 0 again.
    if (!m_infoDialogVisible)
        m_infoDialogPage = 0;
}

void PlayerWindow::toggleVirtualKeyboard()
{
    showVirtualKeyboard(!m_virtualKeyboardVisible, 2);
}

// The level says how firmly the keyboard is held: focus checks use 0, the manual toggle 2, and a
// hide request below the current level is refused. After a toggle to visible, moving the focus off
// a text field asks with 0, less than 2, and the keyboard stays; the next toggle asks with 2 and
// closes it.
void PlayerWindow::showVirtualKeyboard(bool visible, int level)
{
    // The setting blocks only showing, so a keyboard that is already up can still be hidden.
    if (visible && !PlayerConfig::instance()->getBool(playerkeys::USE_VIRTUAL_KEYBOARD))
        return;
    if (visible != m_virtualKeyboardVisible) {
        if (!visible && level < m_keyboardRequestLevel)
            return;
        m_virtualKeyboardVisible = visible;
        m_keyboardRequestLevel = visible ? level : 0;
        // Modifiers latched before the keyboard was hidden would surprise
        // the next user.
        if (visible)
            VirtualKeyboard::instance()->resetModifiers();
        qCInfo(lcPlayerWindow, "%s virtual keyboard", showing(visible));
        emit virtualKeyboardChanged();
    } else if (level > m_keyboardRequestLevel) {
        // The visibility stays as it is; a stronger request raises the level, and a weaker one
        // does not lower it.
        m_keyboardRequestLevel = level;
    }
}

void PlayerWindow::checkVirtualKeyboardVisibility()
{
    QQuickItem *focus = activeFocusItem();
    const QString className = focus ? QString::fromLatin1(focus->metaObject()->className()) : QString();
    // The QML engine appends a suffix starting with _QML to the class name of items extended in
    // QML, so the name is searched, not compared. Without a focus item it is empty, and the
    // keyboard is asked to hide.
    const bool textField = className.contains(QLatin1String("QQuickTextField_QML"))
            || className.contains(QLatin1String("QQuickTextInput_QML"));
    showVirtualKeyboard(textField, 0);
    // Other windows drop a keyboard that focus alone brought up; one toggled by hand there is held
    // at level 2 and stays.
    for (PlayerWindow *window : WindowController::instance()->windowList()) {
        if (window != this)
            window->showVirtualKeyboard(false, 0);
    }
}

bool PlayerWindow::setAudioSplitPlaying(bool play)
{
    return m_worker ? m_worker->setAudioSplitPlaying(play) : false;
}

void PlayerWindow::playSpot(const QString &name, bool jumpBack)
{
    if (m_worker)
        m_worker->playSpot(name, jumpBack);
}

void PlayerWindow::playSIID(int siid, bool jumpBack)
{
    if (m_worker)
        m_worker->playSIID(siid, jumpBack);
}

void PlayerWindow::enterConfiguration(PasswordDialogController::action_t action)
{
    // Asking for the same action while its dialog is open closes the dialog; a different action
    // replaces the remembered one.
    if (m_passwordDialogVisible && action == m_passwordAction) {
        m_passwordDialogVisible = false;
        emit passwordDialogChanged();
        return;
    }
    m_passwordAction = action;
    QCursor::setPos(position() + QPoint(1, 1));
    PlayerConfig *config = PlayerConfig::instance();
    bool needed = false;
    switch (action) {
    case PasswordDialogController::Action_initbox:
        needed = config->getBool(playerkeys::KEYS_INITBOX_PASSWORD);
        break;
    case PasswordDialogController::Action_shell:
    case PasswordDialogController::Action_terminate:
        // Asks when KEYS_ADMIN_PASSWORD is true or KEYS_ADMIN_ENABLE is false. With both false,
        // shell and terminate bring up the dialog, while vigil, which looks at the first setting
        // alone, runs at once.
        needed = config->getBool(playerkeys::KEYS_ADMIN_PASSWORD) || !config->getBool(playerkeys::KEYS_ADMIN_ENABLE);
        break;
    case PasswordDialogController::Action_vigil:
        needed = config->getBool(playerkeys::KEYS_ADMIN_PASSWORD);
        break;
    }
    if (!needed) {
        PasswordDialogController::runAction(action);
        // Initbox emits deactivateTopmost() but leaves the window's place in the stack; shell and
        // vigil also lower it beneath other windows; terminate does neither.
        if (action == PasswordDialogController::Action_initbox) {
            emit deactivateTopmost();
        } else if (action != PasswordDialogController::Action_terminate) {
            emit deactivateTopmost();
            lower();
        }
        return;
    }
    m_passwordDialogVisible = true;
    emit passwordDialogChanged();
}

bool PlayerWindow::workerAlive() const
{
    // The stamp is invalid until the first heartbeat, so a new window does not count as alive yet.
    // At 20000 ms the worker still does, at 20001 ms no longer.
    return m_workerStamp.isValid() && m_workerStamp.elapsed() <= workerStampMaxAgeMs;
}

void PlayerWindow::workerHeartbeat()
{
    m_workerStamp.restart();
}

bool PlayerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // An installed handler goes first; an event it consumes neither reaches the items nor counts
    // as activity here.
    if (m_eventHandler && m_eventHandler->eventFilter(watched, event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        windowActivity();
        // A press on a field that already has the focus does not change the focus item, so
        // activeFocusItemChanged stays silent. This check brings back a keyboard that was closed
        // in the meantime.
        checkVirtualKeyboardVisibility();
        break;
    case QEvent::KeyPress:
    case QEvent::Wheel:
        windowActivity();
        break;
    default:
        break;
    }
    return false;
}

void PlayerWindow::windowActivity()
{
    qCDebug(lcPlayerWindow) << "user activity in window" << m_screennr;
    for (PlayerWindow *window : WindowController::instance()->windowList()) {
        if (window->worker())
            window->worker()->windowActivity();
    }
    // The other player processes are told without waiting for them: a
    // blocking call would freeze both windows while the other one is busy.
    const int displays = SystemSpecific::getDisplayCount();
    // With three displays, the window of screen 2 calls players 1 and 3. The replies are dropped,
    // so a call that fails goes unnoticed.
    for (int k = 1; k <= displays; ++k) {
        if (k == m_screennr)
            continue;
        const QDBusMessage call = QDBusMessage::createMethodCall(
            ScreenIdentity::playerBusName(k), QStringLiteral("/"), QStringLiteral("com.orvanta.tools.ovPlayer.Control"),
            QStringLiteral("TriggerWindowActivity"));
        DBusUtils::sessionBus().asyncCall(call);
    }
}

void PlayerWindow::setOpenGLInfo(QOpenGLContext *context)
{
    // glGetString() needs a current context, so without one no details are recorded. doneCurrent()
    // at the end releases the context again for the scene graph.
    if (!context || !context->makeCurrent(this))
        return;
    QOpenGLFunctions *gl = context->functions();
    const auto text = [gl](GLenum name) { return reinterpret_cast<const char *>(gl->glGetString(name)); };
    const QString implementation = ScreenTools::getRendererName(context);
    qCInfo(lcPlayerWindow, "Using OpenGL implementation: %s", qUtf8Printable(implementation));
    GraphicsDetails::instance()->setVideoVendor(text(GL_VENDOR), text(GL_VERSION), text(GL_RENDERER));
    GraphicsDetails::instance()->setOpenGLImplementation(implementation);
    context->doneCurrent();
}

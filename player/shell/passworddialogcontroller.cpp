/*
 * Checks an entered code against the one for the current date and, if it matches, runs the
 * selected maintenance action. The dialog sets the action first, calls validate and learns the
 * result from the validated signal. The actions reach other programs through blocking D-Bus calls
 * with a time limit, whose replies are not evaluated, so a silent watchdog delays the player's
 * exit but does not prevent it.
 */
#include "shell/passworddialogcontroller.h"

#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "misc/toolqueries.h"
#include "runtime/dailyaccesscode.h"
#include "runtime/shutdownhelper.h"
#include "services/serviceinstance.h"
#include "system/processes.h"
#include "system/systemtools.h"

#include <QDate>
#include <QDBusMessage>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPasswordDialogController, "dialogs.passworddialogcontroller")

namespace {

int replyTimeoutMs = 2000;

// A blocking call with a short bound: the reply (or its absence) only tells
// that the request left this process before it ends.
void callBounded(const QString &service, const QString &path, const QString &interface, const QString &method,
                 const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    DBusUtils::sessionBus().call(message, QDBus::Block, replyTimeoutMs);
}

void askWatchdog(const QString &method, const QString &tool)
{
    callBounded(watchdogServiceName(), QStringLiteral("/"), OverseerClient::interfaceName(), method, {tool});
}

// Brings the tool's window to the front, asking for a start first if its bus name is not
// registered. A missing service, a refused start or an unknown process id ends the attempt
// quietly.
void raiseVigil()
{
    const QString vigil = QStringLiteral("ovVigil");
    if (!DBusUtils::isServiceRegistered(DBusUtils::toolBusName(vigil))) {
        ServiceInstance service(nullptr, vigil, vigil, QString(), 1, QString(), true);
        if (!service.exists())
            return;
        if (!service.isRunning() && !requestToolRestart(vigil))
            return;
    }
    const int pid = int(SystemSpecific::getPidOfTool(vigil));
    if (pid <= 0)
        return;
    if (PlayerConfig::instance()->getBool(playerkeys::WINDOW_FORCE_TOPMOST))
        SystemSpecific::makeMainWindowTopmost(pid);
    else
        SystemSpecific::placeMainWindowOnForeground(pid);
}

} // namespace

PasswordDialogController::PasswordDialogController(QObject *parent)
    : QObject(parent)
{
}

void PasswordDialogController::setReplyTimeoutForTesting(int milliseconds)
{
    replyTimeoutMs = milliseconds;
}

QString PasswordDialogController::date() const
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

void PasswordDialogController::setAction(action_t action)
{
    m_action = action;
    emit refreshData();
}

bool PasswordDialogController::validate(const QString &password)
{
    // An entry made during a running check or the lock time is dropped without a signal.
    if (m_checkPending)
        return false;
    m_checkPending = true;
    if (accessCodeMatches(password, dailyAccessCode(QDate::currentDate()))) {
        // The action runs before validated(true) is emitted, so a slot on that signal finds the
        // request already made.
        runAction(m_action);
        m_checkPending = false;
        emit validated(true);
        return true;
    }
    qCDebug(lcPasswordDialogController, "The entered password was not correct.");
    // The caller gets false at once, but the signal comes 2000 ms later and the lock ends with it.
    // With this object as context, the timer does nothing if the dialog is closed meanwhile.
    QTimer::singleShot(delayMs, this, [this] {
        m_checkPending = false;
        emit validated(false);
    });
    return false;
}

void PasswordDialogController::runAction(action_t action)
{
    switch (action) {
    case Action_initbox:
        // Both requests must be out before quit() ends the process. Each waits for up to
        // replyTimeoutMs, so with 2000 ms the pair takes 4 s at worst.
        askWatchdog(QStringLiteral("startTool"), QStringLiteral("ovInitBox"));
        askWatchdog(QStringLiteral("stopTool"), QStringLiteral("ovScreenController"));
        ShutdownHelper::instance().quit();
        break;
    case Action_shell:
        startSystemTool(0, false);
        break;
    case Action_terminate:
        // The file browser is requested only if its provider is on the bus, which spares the wait
        // for a reply that cannot come.
        if (DBusUtils::isServiceRegistered(DBusUtils::toolBusName(QStringLiteral("ovUserContext"))))
            callBounded(DBusUtils::toolBusName(QStringLiteral("ovUserContext")), QStringLiteral("/Cmd"),
                        QStringLiteral("com.orvanta.tools.ovUserContext.Cmd"), QStringLiteral("requestFileBrowser"),
                        {});
        askWatchdog(QStringLiteral("stopTool"), QStringLiteral("ovOverseer"));
        ShutdownHelper::instance().quit();
        break;
    case Action_vigil:
        raiseVigil();
        break;
    }
}

/*
 * Supervises the list of watched tools. The constructor builds one WatchDogInstance per tool from
 * the settings and the manifest and sorts them; the later entry points find an instance in that
 * list by name or walk all of it. Heartbeats and the start, stop, restart and inhibit requests act
 * on an instance as they arrive, while doWork(), called periodically, judges each one and reboots,
 * restarts or warns. The instances belong to this object, and nothing here takes a lock on the
 * list, so the calls must come on one thread.
 */
#include "overseer/overseerworker.h"

#include "base/paths.h"
#include "base/version.h"
#include "bus/dbusutils.h"
#include "misc/reboot.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "overseer/sessiondisplay.h"
#include "overseer/watchdoginstance.h"
#include "runtime/logger.h"
#include "services/serviceinstance.h"
#include "stores/anmmessage.h"
#include "stores/anmwriter.h"
#include "system/displays.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>

Q_LOGGING_CATEGORY(lcOverseerWorker, "worker.overseer")

namespace {

std::atomic<int> passInterval{30000};

const QString player1 = QStringLiteral("ovPlayer");
const QString player2 = QStringLiteral("ovPlayer2");
const QString initBox = QStringLiteral("ovInitBox");
const QString screenController = QStringLiteral("ovScreenController");

bool verbose()
{
    return Logger::level() > 2;
}

// The list order of the watched tools.
const QStringList &listOrder()
{
    // indexOf() gives -1 for a name missing here, so a new watched tool that is not added would
    // sort ahead of ovPlayer. The order is also that of the checks in doWork().
    static const QStringList order{player1,
                                   player2,
                                   QStringLiteral("ovDownlink"),
                                   QStringLiteral("ovUpdater"),
                                   QStringLiteral("ovServer"),
                                   screenController,
                                   initBox,
                                   QStringLiteral("ovVigil"),
                                   QStringLiteral("ovOverseer"),
                                   QStringLiteral("Seemetrix"),
                                   QStringLiteral("CrowdSight")};
    return order;
}

} // namespace

OverseerWorker::OverseerWorker(QObject *parent)
    : QObject(parent)
{
    // The service list comes first because addInstance() hands it to each instance it creates.
    // After a failed read the two tools below serve as the user services.
    if (!readUserServices()) {
        qCWarning(lcOverseerWorker, "Falling back to hardcoded system-/user-service list");
        m_userServices = QStringList{player1, initBox};
    }
    qCDebug(lcOverseerWorker, "User services (%s)", qUtf8Printable(m_userServices.join(QStringLiteral(", "))));

    OverseerConfig *config = OverseerConfig::instance();
    const int warn = config->getInt(QStringLiteral("HEARTBEAT_WARN"));
    const int restart = config->getInt(QStringLiteral("HEARTBEAT_RESTART"));
    const int reboot = config->getInt(QStringLiteral("HEARTBEAT_REBOOT"));
    const int factor = config->getInt(QStringLiteral("HEARTBEAT_FACTOR"));
    m_initialised = !config->isUninitialized();
    // Players use the plain limits, so with the defaults their restart limit is 60 where a
    // factored tool has 240.
    auto factored = [&](WatchDogInstance *instance) {
        instance->setWarnTimeout(warn * factor);
        instance->setRestartTimeout(restart * factor);
        instance->setRebootTimeout(reboot * factor);
    };
    auto plain = [&](WatchDogInstance *instance) {
        instance->setWarnTimeout(warn);
        instance->setRestartTimeout(restart);
        instance->setRebootTimeout(reboot);
    };

    WatchDogInstance *controller = addInstance(screenController);
    factored(controller);
    controller->setEnabled(m_initialised && config->getBool(QStringLiteral("ENABLE_SCREEN_CONTROLLER")));
    WatchDogInstance *wizard = addInstance(initBox);
    factored(wizard);
    // The opposite of the controller's first condition, so the wizard and the controller are not
    // both enabled.
    wizard->setEnabled(!m_initialised);

    WatchDogInstance *first = addInstance(player1);
    plain(first);
    WatchDogInstance *second = addInstance(player2);
    plain(second);
    // Both look their instance up by name, so the two players must be in the list by now. The
    // results are then narrowed: with the controller enabled, both players are switched off.
    evaluatePlayerCheck();
    evaluatePlayer2Check();
    // While the display controller is watched, it starts the players itself.
    const bool controllerWatched = controller->isEnabled();
    first->setEnabled(!controllerWatched && first->isEnabled());
    second->setEnabled(!controllerWatched && second->isEnabled());
    // Direct, because doWork() emits reevaluateCheck() and asks isCheckable() right after it: the
    // new enabled state must be set when the emit returns.
    connect(first, &WatchDogInstance::reevaluateCheck, this, &OverseerWorker::evaluatePlayerCheck,
            Qt::DirectConnection);
    connect(second, &WatchDogInstance::reevaluateCheck, this, &OverseerWorker::evaluatePlayer2Check,
            Qt::DirectConnection);

    struct Entry
    {
        const char *name;
        const char *setting; // null: always (before initialisation too, for the server)
        bool needsInitialisation;
    };
    // Only the server's entry can be enabled without initialisation. The other three stay disabled
    // then, whatever their setting says, and m_initialised is read just once, at the top of this
    // constructor.
    for (const Entry &entry : {Entry{"ovDownlink", "ENABLE_DOWNLINK", true}, Entry{"ovUpdater", "ENABLE_UPDATER", true},
                               Entry{"ovServer", "ENABLE_SERVER", false}, Entry{"ovVigil", "ENABLE_VIGIL", true}}) {
        WatchDogInstance *instance = addInstance(QString::fromLatin1(entry.name));
        factored(instance);
        instance->setEnabled((!entry.needsInitialisation || m_initialised)
                             && config->getBool(QString::fromLatin1(entry.setting)));
        if (instance->toolName() == QLatin1String("ovVigil"))
            instance->setTopmostAfterStart(true);
    }
    // Gets neither limits nor an enabled state here; being in the list is what lets lookUp() find
    // the watchdog's own name when a request for it comes in.
    addInstance(QStringLiteral("ovOverseer"));

    // The path stays empty when the settings are uninitialized, the tool is switched off or
    // trustedProgram() returns nothing. The tool then gets no instance, so requests for it end in
    // lookUp()'s warning. CrowdSight below follows the same rule.
    const QString seemetrix = m_initialised && config->getBool(QStringLiteral("ENABLE_SEEMETRIX"))
        ? WatchDogInstance::trustedProgram(QStringLiteral("Seemetrix"),
                                           config->getString(QStringLiteral("SEEMETRIX_BINARY_PATH")))
        : QString();
    if (!seemetrix.isEmpty()) {
        const QString &path = seemetrix;
        ServiceInstance service(nullptr, QStringLiteral("Seemetrix"), QString(), QString(), 1, path, false);
        if (!service.exists())
            service.install(true);
        WatchDogInstance *instance = addInstance(QStringLiteral("Seemetrix"), path);
        factored(instance);
        instance->setEnabled(true);
    }
    const QString crowdsight = m_initialised && config->getBool(QStringLiteral("ENABLE_CROWDSIGHT"))
        ? WatchDogInstance::trustedProgram(QStringLiteral("CrowdSight"),
                                           config->getString(QStringLiteral("CROWDSIGHT_BINARY_PATH")))
        : QString();
    if (!crowdsight.isEmpty()) {
        const QString &path = crowdsight;
        ServiceInstance service(nullptr, QStringLiteral("CrowdSight"), QString(), QString(), 1, path, false);
        if (!service.exists())
            service.install(false);
        WatchDogInstance *instance = addInstance(QStringLiteral("CrowdSight"), path);
        factored(instance);
        instance->setRunAsProcess(true);
        instance->setArguments(QStringLiteral(" --capture 0 cam_01") + QStringLiteral(" --nohide"));
        instance->setEnabled(true);
    }

    // Created in the order above; kept in the list order.
    std::sort(m_instances.begin(), m_instances.end(), [](WatchDogInstance *a, WatchDogInstance *b) {
        return listOrder().indexOf(a->toolName()) < listOrder().indexOf(b->toolName());
    });
}

OverseerWorker::~OverseerWorker()
{
    while (!m_instances.isEmpty())
        delete m_instances.takeLast();
}

WatchDogInstance *OverseerWorker::addInstance(const QString &toolName, const QString &programPath)
{
    auto *instance = new WatchDogInstance(this, toolName, m_userServices, programPath);
    m_instances.append(instance);
    return instance;
}

// Any non-empty OV_SNAP selects the snap's fixed path; otherwise the manifest is taken from the
// folder named after systemVersion below the tools folder.
QString OverseerWorker::manifestPath()
{
    if (!qEnvironmentVariableIsEmpty("OV_SNAP"))
        return QStringLiteral("/snap/ovplayer/current/manifest.json");
    return QString::fromStdString(paths::getToolsDir()) + QLatin1Char('/') + QString::fromLatin1(ov::systemVersion)
           + QStringLiteral("/manifest.json");
}

// m_userServices is changed only after each check has passed, so false leaves it as it was.
bool OverseerWorker::readUserServices()
{
    const QString path = manifestPath();
    const QByteArray pathText = path.toUtf8();
    if (!QFileInfo::exists(path)) {
        qCWarning(lcOverseerWorker, "Manifest file '%s' does not exist", pathText.constData());
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcOverseerWorker, "Failed to open manifest file '%s' for read access", pathText.constData());
        return false;
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty()) {
        qCWarning(lcOverseerWorker, "Got an empty manifest while reading.");
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcOverseerWorker, "%s does not contain valid json data", pathText.constData());
        return false;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("UserServices"))) {
        qCWarning(lcOverseerWorker, "User Services information missing in manifest file.");
        return false;
    }
    // An empty array is a valid answer: it returns true with no user services, and the fallback
    // list is not used. An entry that is not a string becomes an empty name.
    m_userServices.clear();
    for (const QJsonValue &value : object.value(QLatin1String("UserServices")).toArray())
        m_userServices.append(value.toString());
    return true;
}

int OverseerWorker::passIntervalMs()
{
    return passInterval.load();
}

void OverseerWorker::setPassIntervalForTesting(int milliseconds)
{
    passInterval = milliseconds;
}

void OverseerWorker::setPlayerEnabled(WatchDogInstance *player, bool secondPlayer)
{
    OverseerConfig *config = OverseerConfig::instance();
    const bool firstDisplayIsPlayer2 =
        DBusUtils::getProperty(DBusUtils::toolBusName(screenController), QStringLiteral("/"),
                               QStringLiteral("com.orvanta.tools.ovScreenController.Info"),
                               QStringLiteral("firstDisplayIsPlayer2"))
            .toBool();
    sessiondisplay::adoptSessionDisplay();
    const int screens = SystemSpecific::getScreens().size();
    // With two or more screens both players are wanted. With fewer, just one is:
    // firstDisplayIsPlayer2 false selects ovPlayer, whose secondPlayer is false too, and true
    // selects ovPlayer2. ENABLE_PLAYER off or uninitialized settings switch off both.
    const bool wanted = !config->isUninitialized() && config->getBool(QStringLiteral("ENABLE_PLAYER"))
                        && (screens >= 2 || firstDisplayIsPlayer2 == secondPlayer);
    player->setEnabled(wanted);
}

void OverseerWorker::evaluatePlayerCheck()
{
    if (WatchDogInstance *player = findInstance(player1))
        setPlayerEnabled(player, false);
}

void OverseerWorker::evaluatePlayer2Check()
{
    if (WatchDogInstance *player = findInstance(player2))
        setPlayerEnabled(player, true);
}

WatchDogInstance *OverseerWorker::findInstance(const QString &toolName) const
{
    for (WatchDogInstance *instance : m_instances)
        if (instance->toolName() == toolName)
            return instance;
    return nullptr;
}

WatchDogInstance *OverseerWorker::lookUp(const char *operation, const QString &toolName) const
{
    // The name can come from a bus client, so the warning shows at most its first 200 characters.
    WatchDogInstance *instance = findInstance(toolName);
    if (!instance)
        qCWarning(lcOverseerWorker, "%s: No watchdog for tool '%s' exists.", operation,
                  toolName.left(200).toUtf8().constData());
    return instance;
}

void OverseerWorker::receiveHeartbeat(const QString &toolName)
{
    if (WatchDogInstance *instance = lookUp(Q_FUNC_INFO, toolName)) {
        qCDebug(lcOverseerWorker).noquote() << QStringLiteral("heartbeat by ") + toolName;
        instance->registerHeartbeat();
    }
}

// Unlike the periodic pass, start and stop requests do not ask isCheckable() first, so they are
// passed on for disabled and inhibited tools too.
void OverseerWorker::receiveStartTool(const QString &toolName)
{
    if (WatchDogInstance *instance = lookUp(Q_FUNC_INFO, toolName))
        instance->start();
}

void OverseerWorker::receiveStopTool(const QString &toolName)
{
    if (WatchDogInstance *instance = lookUp(Q_FUNC_INFO, toolName))
        instance->stop();
}

void OverseerWorker::receiveRestartTool(const QString &toolName)
{
    // Both flags false: a requested restart starts no loss timer and is carried out even on an
    // inhibited tool. serviceUnregistered() passes true for both.
    _p_restartTool(toolName, false, false);
}

void OverseerWorker::receiveInhibitTool(const QString &toolName, bool inhibit)
{
    WatchDogInstance *instance = lookUp(Q_FUNC_INFO, toolName);
    if (!instance)
        return;
    if (verbose())
        qCInfo(lcOverseerWorker, "%s check for tool %s", inhibit ? "Inhibiting" : "No longer inhibiting",
               qUtf8Printable(toolName));
    instance->setInhibited(inhibit);
}

void OverseerWorker::restartAllEnabledTools()
{
    for (WatchDogInstance *instance : m_instances) {
        if (!instance->isCheckable())
            continue;
        if (verbose())
            qCInfo(lcOverseerWorker, "Restarting tool '%s'", qUtf8Printable(instance->toolName()));
        instance->restart();
    }
}

// Uses the same per-instance switch as receiveInhibitTool(), so false also lifts what a client
// inhibited singly.
void OverseerWorker::inhibitAllWatchdogs(bool inhibit)
{
    for (WatchDogInstance *instance : m_instances) {
        if (verbose())
            qCInfo(lcOverseerWorker, "%s tool check '%s'", inhibit ? "Inhibiting" : "Restarting",
                   qUtf8Printable(instance->toolName()));
        instance->setInhibited(inhibit);
    }
}

void OverseerWorker::_p_restartTool(const QString &toolName, bool addLoss, bool checkForInhibited)
{
    WatchDogInstance *instance = lookUp(Q_FUNC_INFO, toolName);
    if (!instance)
        return;
    if (checkForInhibited && !instance->isCheckable()) {
        if (verbose())
            qCInfo(lcOverseerWorker, "%s: Won't restart '%s' due to inhibited watchdog.", Q_FUNC_INFO,
                   qUtf8Printable(toolName));
        return;
    }
    instance->restart();
    if (addLoss)
        instance->startLossTimer();
}

// A vanished bus name may just be a tool restarting itself, so the name gets time to come back
// before the watchdog acts. The thread sleeps 1500 ms on the first call and when the last wait
// ended less than 1500 ms ago, otherwise 1 ms: a call 1000 ms after that wait sleeps 1500 ms, one
// 2000 ms after it just 1 ms.
void OverseerWorker::serviceUnregistered(const QString &serviceName)
{
    const bool recent = m_lastUnregistered.isValid() && m_lastUnregistered.elapsed() < 1500;
    QThread::msleep(!m_lastUnregistered.isValid() || recent ? 1500 : 1);
    m_lastUnregistered.start();
    if (DBusUtils::isServiceRegistered(serviceName))
        return;
    qCInfo(lcOverseerWorker, "Overseer has to restart %s", qUtf8Printable(serviceName));
    QString tool = serviceName;
    if (tool.startsWith(DBusUtils::toolBusNamePrefix()))
        tool = tool.mid(DBusUtils::toolBusNamePrefix().size());
    _p_restartTool(tool, true, true);
}

void OverseerWorker::writePlayerRestartNotification(int secondsSinceHeartbeat)
{
    AnmMessage message(1, 1, 10);
    message.setEventParameter(QString::number(overseerclock::now().time().hour()));
    message.setEventValues(QStringLiteral("Timeout=%1").arg(secondsSinceHeartbeat));
    message.setTableId(0);
    message.setHandled(false);
    AnmWriter::instance()->writeMessage(message);
}

void OverseerWorker::doWork()
{
    // A lost bus connection makes every name look unclaimed: judging names
    // now would restart every healthy tool.
    if (!DBusUtils::isConnected()) {
        qCWarning(lcOverseerWorker, "Lost the connection to the bus: no tool is checked");
        return;
    }
    // Each tool gets at most one outcome per pass, the gravest first: a reboot rules out a
    // restart, and a restart rules out the warning.
    for (WatchDogInstance *instance : m_instances) {
        const QByteArray name = instance->toolName().toUtf8();
        if (!m_skipReevaluation) {
            qCDebug(lcOverseerWorker, "do reevaluate check for watchdog: %s", name.constData());
            emit instance->reevaluateCheck();
        }
        if (!instance->isCheckable()) {
            qCDebug(lcOverseerWorker, "skipping check for %s", name.constData());
            continue;
        }
        qCDebug(lcOverseerWorker).noquote() << QStringLiteral("Checking ") + instance->toolName();
        qCDebug(lcOverseerWorker, "Checking %s", name.constData());
        // This limit is fixed and independent of the tool's own timeouts. The call comes first, so
        // a loss found in this pass is on record when the decisions below are made.
        if (instance->secondsSinceHeartbeat() > 60)
            instance->addLoss();
        if (instance->shouldReboot()) {
            rebootUnlessDelayed();
            // Leaves the pass, so tools later in the list order are not checked until the next
            // one.
            break;
        }
        if (instance->shouldRestart()) {
            // Read before restart(), so the notification reports the silence that led to the
            // restart even if restarting begins a new count.
            const int seconds = instance->secondsSinceHeartbeat();
            const bool restarted = instance->restart();
            const bool player = instance->toolName() == player1 || instance->toolName() == player2;
            if (player && restarted && instance->restartReason() == 1)
                writePlayerRestartNotification(seconds);
        } else if (instance->shouldWarn()) {
            qCWarning(lcOverseerWorker, "No heartbeat from %s for %d seconds.", name.constData(),
                      instance->secondsSinceHeartbeat());
            instance->markWarned();
        }
    }
    // Reached after a reboot's break too, but not when the bus is lost: a set flag then also
    // covers the next pass. While it is set, the enabled states stay as they were; afterwards
    // evaluatePlayerCheck() and evaluatePlayer2Check() decide for the players in each pass.
    m_skipReevaluation = false;
}

void OverseerWorker::reactToTimeChange()
{
    if (OverseerConfig::instance()->isUninitialized())
        return;
    qCWarning(lcOverseerWorker, "Time has changed outside of the tolerance zone (time sync), restarting tools...");
    // Asked once ahead of the loop, so the answer holds for both players: neither is restarted
    // over a running wizard, which itself is left alone too.
    const bool wizardRunning = DBusUtils::isToolRunning(initBox);
    for (WatchDogInstance *instance : m_instances) {
        const QString name = instance->toolName();
        if (name == initBox)
            continue;
        if ((name == player1 || name == player2) && wizardRunning) {
            if (verbose())
                qCInfo(lcOverseerWorker, "Skipping player restart due to currently running initbox");
            continue;
        }
        // Only what runs is restarted, and only what the settings and the
        // clients leave to the watchdog is started.
        const bool running = instance->isRunAsProcess() ? false : instance->service()->isRunning();
        // A tool run as a process counts as not running here, so for it isCheckable() alone
        // decides. A stopped service that is checkable is started by the restart() below, a
        // running one is restarted even while inhibited, and one that is neither running nor
        // checkable is skipped.
        if (!running && !instance->isCheckable())
            continue;
        qCDebug(lcOverseerWorker, "Restarting %s", qUtf8Printable(name));
        instance->restart();
    }
}

/*
 * Judges one watched tool on each pass and carries out its start, stop and restart. Heartbeats and
 * losses feed two values, the start time of the heartbeat clock and a penalty; the checks compare
 * them with timeouts and limits, and resetTimer clears them when the watch is switched, suspended
 * or held back by the init box. Own tools are judged by bus name, penalty and heartbeat age,
 * detached programs by their process, other services by the service layer. The timeouts begin at
 * 0, so they must be set before an enabled tool is checked, or an age of 1 ms already counts as
 * expired.
 */
#include "overseer/watchdoginstance.h"

#include "base/version.h"
#include "bus/dbusutils.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "platform/trustedfile.h"
#include "services/serviceinstance.h"
#include "system/graphicalsession.h"
#include "system/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWatchDogInstance, "watchdoginstance")

namespace {

const QString ownToolPrefix = QStringLiteral("ov");
const QString initBoxName = QStringLiteral("ovInitBox");

// Uptimes above this count as a running box rather than one starting up.
constexpr qint64 startUpSeconds = 299;

} // namespace

// The heartbeat clock starts with the object, so a new tool has its whole timeouts ahead of it
// before a first heartbeat is due.
WatchDogInstance::WatchDogInstance(QObject *parent, const QString &toolName, const QStringList &userServices,
                                   const QString &programPath)
    : QObject(parent)
    , m_lossTimer(new QTimer(this))
    , m_userService(userServices.contains(toolName))
    , m_ownTool(toolName.startsWith(ownToolPrefix))
    , m_heartbeatStartMs(overseerclock::monotonicMs())
{
    OverseerConfig *config = OverseerConfig::instance();
    // The setting counts losses while the penalty counts points, two per loss. With
    // HEARTBEAT_PENALTY 5 the limit is 10: five losses give 10, which still passes, and a sixth
    // gives 12 and a restart, unless heartbeats have paid points back.
    m_restartPenaltyLimit = 2 * config->getInt(QStringLiteral("HEARTBEAT_PENALTY"));
    m_rebootPenaltyLimit = 2 * config->getInt(QStringLiteral("HEARTBEAT_MAX_PENALTY"));
    m_service = new ServiceInstance(this, toolName, toolName, QString::fromLatin1(ov::systemVersion),
                                    (m_userService || !m_ownTool) ? 1 : 0, programPath, m_ownTool);
    // One start yields at most one loss, and starts that follow each other within 1500 ms are
    // merged into one.
    m_lossTimer->setSingleShot(true);
    m_lossTimer->setInterval(1500);
    connect(m_lossTimer, &QTimer::timeout, this, &WatchDogInstance::addLoss);
}

QString WatchDogInstance::toolName() const
{
    return m_service->name();
}

QString WatchDogInstance::programPath() const
{
    return m_service->path();
}

void WatchDogInstance::setEnabled(bool enabled)
{
    // The overseer's own entry cannot be switched on; switching it off is let through.
    if (enabled && toolName() == QLatin1String("ovOverseer"))
        return;
    // Only a real change resets the history. Otherwise a caller repeating the same value would
    // keep pushing back an expiring heartbeat.
    if (enabled != m_enabled) {
        m_enabled = enabled;
        resetTimer();
    }
}

bool WatchDogInstance::isHeldByInitBox() const
{
    const QString name = toolName();
    if (name != QLatin1String("ovPlayer") && name != QLatin1String("ovPlayer2")
        && name != QLatin1String("ovScreenController"))
        return false;
    return DBusUtils::isToolRunning(initBoxName);
}

// Not a plain getter, since it may reset the history. shouldReboot and shouldRestart read the flag
// itself, so the exception for the init box reaches them only when the caller asks here or through
// isCheckable first.
bool WatchDogInstance::isEnabled()
{
    if (isHeldByInitBox()) {
        if (toolName() == QLatin1String("ovScreenController"))
            qCInfo(lcWatchDogInstance, "Won't check if restart of ovScreenController is necessary because it "
                                       "seems that ovInitBox is currently running");
        else
            qCInfo(lcWatchDogInstance, "Won't check if restart of ovPlayer is necessary because it seems that "
                                       "ovInitBox is currently running");
        // Repeated at each call while the init box runs, which keeps the heartbeat age near zero;
        // once the box is gone the tool has its full timeouts again.
        resetTimer();
        return false;
    }
    return m_enabled;
}

void WatchDogInstance::setInhibited(bool inhibited)
{
    // The end of an inhibition resets too, so time spent unchecked does not count against the
    // tool.
    if (inhibited != m_inhibited) {
        m_inhibited = inhibited;
        resetTimer();
    }
}

bool WatchDogInstance::isCheckable()
{
    return isEnabled() && !m_inhibited;
}

qint64 WatchDogInstance::heartbeatAgeMs() const
{
    return overseerclock::monotonicMs() - m_heartbeatStartMs;
}

int WatchDogInstance::secondsSinceHeartbeat() const
{
    return static_cast<int>(heartbeatAgeMs() / 1000);
}

void WatchDogInstance::registerHeartbeat()
{
    // The age is cut to whole seconds: 9999 ms gives 9 and is ignored, 10000 ms counts. An ignored
    // heartbeat leaves the clock alone, so beats every 4 s are counted at 12 s, 24 s and so on.
    if (secondsSinceHeartbeat() < 10)
        return;
    m_heartbeatStartMs = overseerclock::monotonicMs();
    // A counted heartbeat allows a new warning and pays back one point, so making up for one loss
    // takes two of them.
    m_warned = false;
    if (m_penalty > 0)
        --m_penalty;
}

void WatchDogInstance::addLoss()
{
    if (m_ownTool)
        m_penalty += 2;
}

void WatchDogInstance::startLossTimer()
{
    m_lossTimer->start();
}

// Leaves the restart reason, the display wait time and a pending loss timer as they are.
void WatchDogInstance::resetTimer()
{
    m_heartbeatStartMs = overseerclock::monotonicMs();
    m_warned = false;
    m_penalty = 0;
}

// Either trigger is enough, and both need the limit to be exceeded, not just reached. Nothing is
// reset here, so the answer stays true on later passes until heartbeats or resetTimer change the
// values.
bool WatchDogInstance::shouldReboot()
{
    if (!m_enabled || m_inhibited || !m_ownTool)
        return false;
    const QByteArray name = toolName().toUtf8();
    if (m_penalty > m_rebootPenaltyLimit) {
        qCWarning(lcWatchDogInstance, "Requesting reboot since tool '%s' has too many unresolved penalties",
                  name.constData());
        return true;
    }
    // Widened before the multiplication, because a large timeout in seconds times 1000 would
    // overflow an int.
    if (heartbeatAgeMs() > qint64(m_rebootTimeout) * 1000) {
        qCWarning(lcWatchDogInstance, "Requesting reboot since tools '%s' timer has expired to reboot length",
                  name.constData());
        return true;
    }
    return false;
}

// The reason for the answer is left in m_restartReason: 0 none, 1 heartbeat expired, 2 too many
// penalties, 3 not running or bus name not claimed. The early returns for a disabled, inhibited or
// deferred tool keep the reason of an earlier pass.
bool WatchDogInstance::shouldRestart()
{
    if (!m_enabled || m_inhibited)
        return false;
    if (m_userService && !SystemSpecific::isGraphicalSessionUp()) {
        qCInfo(lcWatchDogInstance, "Graphical session is not up yet, defer 'shouldRestart' to next iteration");
        return false;
    }
    const QByteArray name = toolName().toUtf8();
    // Only picks between an info and a warning in the log; the decision is the same.
    const bool startingUp = overseerclock::uptimeSeconds() <= startUpSeconds;
    if (m_ownTool) {
        if (DBusUtils::isToolRunning(toolName())) {
            // Tested before the age, so reason 2 wins when both apply.
            if (m_penalty > m_restartPenaltyLimit) {
                qCWarning(lcWatchDogInstance, "Restarting tool '%s' due to too many unresolved penalties",
                          name.constData());
                m_restartReason = 2;
                return true;
            }
            if (heartbeatAgeMs() <= qint64(m_restartTimeout) * 1000) {
                m_restartReason = 0;
                return false;
            }
            qCWarning(lcWatchDogInstance, "Tool '%s' restarting since heartbeat timer has expired",
                      name.constData());
            m_restartReason = 1;
            return true;
        }
        // A tool slower to start than a pass is left to claim its name while
        // its process is younger than the restart timeout.
        const int age = serviceProcessAge();
        // The display controller waits off the bus until an X server answers:
        // while no graphical session is up it is left waiting, as the players
        // are, and once one is up it has the restart timeout from then on to
        // claim its name.
        if (age >= 0 && toolName() == QLatin1String("ovScreenController")) {
            if (!SystemSpecific::isGraphicalSessionUp()) {
                qCInfo(lcWatchDogInstance, "Graphical session is not up yet, defer 'shouldRestart' to next iteration");
                // Renewed on every waiting pass, so it ends up as the last moment the session was
                // seen down, and the grace period below counts from there.
                m_displayWaitSeenMs = overseerclock::monotonicMs();
                m_restartReason = 0;
                return false;
            }
            // With a restart timeout of 60, a last wait at 500000 ms and now 530400 ms, 30400 ms
            // have passed: the tool is left alone and the log says 31 s. A value of -1 means it
            // was never seen waiting, and the process age below decides.
            const qint64 sinceWaitMs = overseerclock::monotonicMs() - m_displayWaitSeenMs;
            if (m_displayWaitSeenMs >= 0 && sinceWaitMs <= qint64(m_restartTimeout) * 1000) {
                qCInfo(lcWatchDogInstance, "The bus service of '%s' is not claimed yet; the graphical session came "
                                           "up at most %d s ago",
                       name.constData(), static_cast<int>(sinceWaitMs / 1000) + 1);
                m_restartReason = 0;
                return false;
            }
        }
        // An age of -1, meaning no process or no readable age, falls through to an immediate
        // restart, as does an age equal to the timeout.
        if (age >= 0 && age < m_restartTimeout) {
            qCInfo(lcWatchDogInstance, "The bus service of '%s' is not claimed yet; its process started %d s ago",
                   name.constData(), age);
            m_restartReason = 0;
            return false;
        }
        if (startingUp)
            qCInfo(lcWatchDogInstance, "The bus service of '%s' doesn't seem to be claimed yet. Starting tool...",
                   name.constData());
        else
            qCWarning(lcWatchDogInstance, "The bus service of '%s' doesn't seem to be claimed. Restarting tool...",
                      name.constData());
        m_restartReason = 3;
        return true;
    }
    if (m_runAsProcess) {
        const int64_t pid = SystemSpecific::getPidOfTool(processName());
        if (pid > 0 && SystemSpecific::isProcessRunning(static_cast<int>(pid))) {
            m_restartReason = 0;
            return false;
        }
        if (startingUp)
            qCInfo(lcWatchDogInstance, "'%s' doesn't seem to be running yet. Starting process...", name.constData());
        else
            qCWarning(lcWatchDogInstance, "'%s' doesn't seem to be running. Restarting process...",
                      name.constData());
        m_restartReason = 3;
        return true;
    }
    // An outside program run as a service has neither heartbeat nor bus name to judge, so the
    // service state alone decides.
    if (m_service->isRunning()) {
        m_restartReason = 0;
        return false;
    }
    if (startingUp)
        qCInfo(lcWatchDogInstance, "'%s' doesn't seem to be running yet. Starting service...", name.constData());
    else
        qCWarning(lcWatchDogInstance, "'%s' doesn't seem to be running. Restarting service...", name.constData());
    m_restartReason = 3;
    return true;
}

// Stays true on each pass until the caller calls markWarned; a counted heartbeat or a reset arms
// it again.
bool WatchDogInstance::shouldWarn()
{
    return m_enabled && !m_inhibited && m_ownTool && !m_warned && heartbeatAgeMs() > qint64(m_warnTimeout) * 1000;
}

int WatchDogInstance::serviceProcessAge() const
{
    if (!m_service->isRunning())
        return -1;
    const int64_t pid = SystemSpecific::getPidOfTool(toolName());
    if (pid <= 0)
        return -1;
    const QDateTime created = SystemSpecific::getProcessCreationTime(static_cast<int>(pid));
    if (!created.isValid())
        return -1;
    // Uses wall clock time, unlike the heartbeat age. A creation time ahead of the clock gives 0,
    // so it cannot be mistaken for the -1 of a missing process.
    return static_cast<int>(std::max<qint64>(0, created.secsTo(QDateTime::currentDateTimeUtc())));
}

QString WatchDogInstance::processName() const
{
    const QString path = programPath();
    if (path.isEmpty())
        return toolName();
    // Cuts only the last suffix: "viewer.2.sh" gives "viewer.2".
    return QFileInfo(path).completeBaseName();
}

QString WatchDogInstance::trustedProgram(const QString &toolName, const QString &program)
{
    // An empty problem is the sign of success below. An empty program never reaches resolve, so
    // this text stays and becomes the logged reason.
    std::string problem = "no program is set";
    const std::string resolved =
        program.isEmpty() ? std::string() : trustedfile::resolve(QFile::encodeName(program).toStdString(), &problem);
    if (problem.empty())
        return QFile::decodeName(QByteArray::fromStdString(resolved));
    qCWarning(lcWatchDogInstance, "Refusing to start '%s' from '%s': %s", qUtf8Printable(toolName),
              qUtf8Printable(program), problem.c_str());
    return QString();
}

// Quotes in the argument text have no special meaning, so a single argument cannot contain a
// blank; runs of blanks count as one.
bool WatchDogInstance::startProcess()
{
    // What runs is the file the check resolved, never the name again: the
    // kernel would follow the name's links anew.
    const QString program = trustedProgram(toolName(), programPath());
    if (program.isEmpty())
        return false;
    // The argument text is split at blanks and handed over as a list: no
    // shell ever sees it.
    const QStringList arguments = m_arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The program starts in the folder of the resolved file, which is where its relative paths
    // will lead.
    const QString folder = QFileInfo(program).absolutePath();
    const bool started = QProcess::startDetached(program, arguments, folder);
    if (!started)
        qCWarning(lcWatchDogInstance, "Could not start '%s'", qUtf8Printable(program));
    return started;
}

void WatchDogInstance::afterServiceStart(bool started)
{
    if (!started || !m_topmostAfterStart)
        return;
    // The window belongs to a process, so its pid has to be looked up after the start; without one
    // the window is left as it is.
    const int64_t pid = SystemSpecific::getPidOfTool(toolName());
    if (pid > 0)
        SystemSpecific::makeMainWindowTopmost(static_cast<int>(pid));
}

bool WatchDogInstance::restart()
{
    // This route bypasses afterServiceStart, so the topmost setting takes effect for services
    // only.
    if (m_runAsProcess)
        return startProcess();
    const bool restarted = m_service->restart();
    afterServiceStart(restarted);
    return restarted;
}

bool WatchDogInstance::start()
{
    if (m_runAsProcess)
        return startProcess();
    const bool started = m_service->start();
    afterServiceStart(started);
    return started;
}

bool WatchDogInstance::stop()
{
    return m_service->stop();
}

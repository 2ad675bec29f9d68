/*
 * Keeps the state of one screen and decides when it and its player should be on. The constructor
 * reads the settings and, for RS232, the command file; checkPlaytimes() then works out the wanted
 * state, and updatePlayer() starts or stops the player by it. initialize() calls the jobs object
 * directly and so belongs before startJobs(), which moves that object to its own thread. From then
 * on work reaches it through signals, and the screen's status comes back through
 * screenStatusReady().
 */
#include "screencontroller/screencontroller.h"

#include "base/paths.h"
#include "bus/overseerclient.h"
#include "screencontroller/commandfilereader.h"
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerjobs.h"
#include "screencontroller/screencontrollerlogging.h"
#include "screentools/screentools.h"
#include "system/displays.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

const QString controlTypeKey = QStringLiteral("SCREEN_CONTROL_TYPE");

ScreenControllerConfig *config()
{
    return ScreenControllerConfig::instance();
}

} // namespace

ScreenController::ScreenController(const QString &screenIdentifier, int screenNumber, QObject *parent)
    : QObject(parent)
    , m_playtimesFile(QString::fromStdString(paths::getPlaytimesFile(screenNumber)))
    , m_screenNumber(screenNumber)
    , m_screenIdentifier(screenIdentifier)
{
    m_valid = setupScreenType();
    readScreenInfo();
    if (m_valid)
        qCInfo(lcScreenController, "SC (%d) created successfully to control screen: %s.", m_screenNumber,
               qUtf8Printable(m_screenIdentifier));
    else
        qCWarning(lcScreenController, "Either the required XML file is missing or corrupt!");
    // Owned as a child at first, so it is deleted with the controller if startJobs() is never
    // called.
    m_jobs = new ScreenControllerJobs(m_screenNumber, this);
}

ScreenController::~ScreenController()
{
    // A QThread must not be destroyed while it runs, hence the wait. stop() is called directly
    // because a queued call would only be handled once the current job had returned to the event
    // loop.
    if (m_thread.isRunning()) {
        m_jobs->stop();
        m_thread.quit();
        m_thread.wait();
    }
}

bool ScreenController::setupScreenType()
{
    // Starts at true on every run, since readCommandFile() only ever clears it. For the types
    // other than RS232 the result is therefore true.
    m_valid = true;
    const QString type = config()->screenString(controlTypeKey, m_screenNumber);
    if (type == QLatin1String("Rs232")) {
        if (m_screenType != RS232)
            qCInfo(lcScreenController, "SC(%d) set screen type to RS232.", m_screenNumber);
        m_screenType = RS232;
        readCommandFile();
    } else if (type == QLatin1String("Hdmi")) {
        if (m_screenType != HDMI)
            qCInfo(lcScreenController, "SC(%d) set screen type to HDMI.", m_screenNumber);
        m_screenType = HDMI;
        // Drops the name that an earlier RS232 setup took from its command file.
        m_screenConfigName.clear();
    } else {
        if (m_screenType != Undefined)
            qCInfo(lcScreenController, "SC(%d) set screen type to Undefined.", m_screenNumber);
        m_screenType = Undefined;
        m_screenConfigName.clear();
    }
    // Screens count from 1: with NR_OF_SCREENS at 1, screen 1 is active and screen 2 is not.
    const bool active = m_screenNumber <= config()->getInt(QStringLiteral("NR_OF_SCREENS"));
    if (active != m_active)
        qCInfo(lcScreenController, "SC(%d): Set state to %s.", m_screenNumber, active ? "active" : "inactive");
    m_active = active;
    return m_valid;
}

void ScreenController::readCommandFile()
{
    m_screenConfigName.clear();
    const QString path = QString::fromStdString(paths::getScreenConfigFile(m_screenNumber));
    const QString device = config()->screenString(QStringLiteral("SCREEN_DEVICE"), m_screenNumber);
    CommandFileReader::Result result = CommandFileReader::read(m_screenNumber, path, device);
    // Taken over even when the result is invalid; m_valid is what tells the difference.
    m_rs232Configuration = result.configuration;
    m_screenConfigName = result.screenName;
    if (!result.valid)
        m_valid = false;
}

// An RS232 screen can only report its state if the file has a query command. The other types,
// Undefined included, count as observable.
bool ScreenController::isObservable() const
{
    return m_screenType != RS232 || m_rs232Configuration.isPoweredOn.exists();
}

void ScreenController::checkPlaytimes()
{
    m_playTimes.refresh(m_playtimesFile);
    const bool shouldBeOn = m_playTimes.shouldBeOn(screencontrollerclock::now());

    qCDebug(lcScreenController, "check playtimes: current status: %i.", m_status);
    const bool observable = isObservable();
    if (observable && m_status == statusUndetermined)
        SystemSpecific::keepDisplayOn();

    const int wanted = shouldBeOn ? statusOn : statusOff;
    // The status is the last one the jobs reported. A screen reported off during a play time needs
    // action, one reported on does not; for an Undefined type action is needed every time.
    m_actionNeeded = m_screenType == Undefined || m_status != wanted;

    if (shouldBeOn == m_shouldBeOn && observable)
        qCDebug(lcScreenController, "Playtimes status unchanged.");
    else
        qCDebug(lcScreenController, "Playtimes status changed from %i to %i.", int(m_shouldBeOn), int(shouldBeOn));
    // Stored last because the message above still prints the previous value.
    m_shouldBeOn = shouldBeOn;
}

void ScreenController::readScreenInfo()
{
    // The list of screens exists only in a GUI application. Under a plain QCoreApplication the
    // info text stays as it was.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() != m_screenIdentifier)
            continue;
        // size() is in device-independent pixels, so the ratio brings it back to real ones: 1920
        // by 1080 with a ratio of 2 at 60 Hz reads "3840x2160 @60Hz".
        const qreal ratio = screen->devicePixelRatio();
        const QSize size = screen->size();
        m_screenInfo = QString::number(size.width() * ratio, 'g', 6) + QLatin1Char('x')
            + QString::number(size.height() * ratio, 'g', 6) + QStringLiteral(" @")
            + QString::number(screen->refreshRate(), 'g', 6) + QStringLiteral("Hz");
        return;
    }
}

QString ScreenController::controlTypeName() const
{
    return config()->screenString(controlTypeKey, m_screenNumber);
}

// Only screens 1 and 2 have a player. An empty name tells startPlayer() and stopPlayer() to log a
// warning and do nothing.
QString ScreenController::playerTool() const
{
    if (m_screenNumber == 1)
        return QStringLiteral("ovPlayer");
    if (m_screenNumber == 2)
        return QStringLiteral("ovPlayer2");
    return QString();
}

void ScreenController::startPlayer(bool restart)
{
    const QString tool = playerTool();
    if (tool.isEmpty()) {
        qCWarning(lcScreenController, "No player tool for screen %d", m_screenNumber);
        return;
    }
    if (restart) {
        qCInfo(lcScreenController, "Restarting player %d", m_screenNumber);
        OverseerClient::restartTool(OverseerClient::interface(), tool);
    } else {
        qCInfo(lcScreenController, "Starting player %d", m_screenNumber);
        OverseerClient::startTool(OverseerClient::interface(), tool);
    }
    // Undoes the inhibit set by stopPlayer(); without this, a player that was stopped once would
    // stay unchecked after its next start.
    OverseerClient::inhibitChecking(OverseerClient::interface(), tool, false);
}

void ScreenController::stopPlayer()
{
    const QString tool = playerTool();
    if (tool.isEmpty()) {
        qCWarning(lcScreenController, "No player tool for screen %d", m_screenNumber);
        return;
    }
    qCInfo(lcScreenController, "Stopping player %d", m_screenNumber);
    // The watchdog must not take the stopped player for a crashed one.
    OverseerClient::inhibitChecking(OverseerClient::interface(), tool, true);
    OverseerClient::stopTool(OverseerClient::interface(), tool);
}

void ScreenController::updatePlayer(bool restart)
{
    // The player of an inactive screen is neither started nor stopped here.
    if (!m_active)
        return;
    if (m_shouldBeOn)
        startPlayer(restart);
    else
        stopPlayer();
}

bool ScreenController::initialize()
{
    qCInfo(lcScreenController, "ScreenController %d: initialization.", m_screenNumber);
    if (m_screenType != RS232)
        return false;
    qCWarning(lcScreenController, "ScreenController: %d: RS232 mode - Initially turn screen on for identification.",
              m_screenNumber);
    // A direct call, so it runs in the caller's thread with the configuration read by the
    // constructor or a later setup.
    m_jobs->screenOn(QStringLiteral("INIT"), RS232, true, m_rs232Configuration);
    return true;
}

void ScreenController::startJobs()
{
    // Qt refuses to move an object that has a parent to another thread, so the ownership is given
    // up first.
    m_jobs->setParent(nullptr);
    m_jobs->moveToThread(&m_thread);
    // The two objects now live in different threads, so these connections are queued: the jobs run
    // in m_thread, and the status arrives in the controller's own thread, where m_status needs no
    // lock.
    connect(this, &ScreenController::doUpdateScreenStatus, m_jobs, &ScreenControllerJobs::updateScreenStatus);
    connect(this, &ScreenController::doScreenOn, m_jobs, &ScreenControllerJobs::screenOn);
    connect(this, &ScreenController::doScreenOff, m_jobs, &ScreenControllerJobs::screenOff);
    connect(this, &ScreenController::doScreenRemoved, m_jobs, &ScreenControllerJobs::screenRemoved);
    connect(m_jobs, &ScreenControllerJobs::screenStatusReady, this, &ScreenController::screenStatusReady);
    // Replaces the parent's ownership: the jobs object is deleted when its thread ends.
    connect(&m_thread, &QThread::finished, m_jobs, &QObject::deleteLater);
    m_thread.start(QThread::InheritPriority);
}

bool ScreenController::applyOrientation(bool &changed, bool skipRotation)
{
    // Set before the early returns, so the caller gets a defined value on every path.
    changed = false;
    if (!m_active)
        return false;
    const int degrees = config()->screenInt(QStringLiteral("ORIENTATION"), m_screenNumber);
    // A negative setting switches the feature off, the hook below included.
    if (degrees < 0) {
        qCInfo(lcScreenController, "ScreenController: %d Setting orientation for screen '%s' is disabled",
               m_screenNumber, qUtf8Printable(m_screenIdentifier));
        return false;
    }
    bool result = false;
    // When skipped, the function returns false with changed left false, but the hook still runs
    // for screen 1.
    if (!skipRotation)
        result = SystemSpecific::rotateScreen(m_screenIdentifier, degrees, changed);
    if (m_screenNumber == 1)
        ScreenTools::applyOrientationHook(degrees);
    return result;
}

void ScreenController::screenStatusReady(int status)
{
    // Only stored here; m_actionNeeded follows at the next checkPlaytimes().
    m_status = status;
}

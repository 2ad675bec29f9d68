/*
 * Keeps the watcher's figures on the GUI thread, while a retriever and a log parser gather them on
 * a thread each. Starting a thread is what starts one round of work: refreshData or parseLogs
 * starts it, the results arrive as queued signals and are stored per service, and the finishing
 * handler stops the thread and tells the window to read again. Samples are accepted only for
 * services last reported as running, and a service that comes up gets its series reset. Texts,
 * chart scales and play times are worked out from the stored maps whenever they are asked for.
 * Memory, handle and thread figures also go to the statistics file, committed once per cycle.
 */
#include "vigil/vigil.h"

#include "vigil/vigilclock.h"
#include "vigil/vigilconfig.h"
#include "vigil/vigilinforetriever.h"
#include "vigil/vigillogparser.h"

#include "bus/overseerclient.h"
#include "services/serviceinstance.h"
#include "system/processes.h"
#include "system/shellfunctions.h"

#include <algorithm>

namespace {

const QString kOwnTool = QStringLiteral("ovVigil");
const QString kPlayer = QStringLiteral("ovPlayer");

} // namespace

Vigil::Vigil(QObject *parent)
    : QObject(parent)
    , m_infoRetriever(new VigilInfoRetriever)
    , m_logParser(new VigilLogParser)
{
    m_infoThread.setObjectName(QStringLiteral("VigilInfo"));
    m_logThread.setObjectName(QStringLiteral("VigilLogs"));
    // Signals that cross threads are queued, and Qt can copy their arguments only for types
    // registered under the names used in the signals.
    qRegisterMetaType<QMap<QString, bool>>("QMap<QString, bool>");
    qRegisterMetaType<QMap<QString, int>>("QMap<QString, int>");
    qRegisterMetaType<ServiceResourceStats>("ServiceResourceStats");
    qRegisterMetaType<ServiceIORateStats>("ServiceIORateStats");

    // Opened before the refreshData call below, which already prunes it.
    m_outputDatabase.open();

    connect(m_infoRetriever, &VigilInfoRetriever::servicesRunningChanged, this, &Vigil::onServicesRunningChanged);
    connect(m_infoRetriever, &VigilInfoRetriever::serviceCreationTimeChanged, this,
            &Vigil::onServiceCreationTimeChanged);
    connect(m_infoRetriever, &VigilInfoRetriever::serviceResourceStatChanged, this,
            &Vigil::onServiceResourceStatChanged);
    connect(m_infoRetriever, &VigilInfoRetriever::serviceIORateChanged, this, &Vigil::onServiceIORateChanged);
    // The thread is quit from the GUI thread after the last figure has been
    // handled there, so the next start never races a running cycle.
    connect(m_infoRetriever, &VigilInfoRetriever::finished, this, &Vigil::onCycleFinished);
    // The retriever is moved to this thread below, so refresh runs there, once for each start of
    // the thread.
    connect(&m_infoThread, &QThread::started, m_infoRetriever, &VigilInfoRetriever::refresh);
    connect(m_logParser, &VigilLogParser::serviceLogWarningsChanged, this, &Vigil::onServiceLogWarningsChanged);
    connect(m_logParser, &VigilLogParser::serviceLogErrorsChanged, this, &Vigil::onServiceLogErrorsChanged);
    // With this as the context the lambda runs on the GUI thread, where waiting for the parser's
    // thread is possible. logsChanged follows only when the thread has ended and can be started
    // again.
    connect(m_logParser, &VigilLogParser::finished, this, [this] {
        m_logThread.quit();
        m_logThread.wait();
        emit logsChanged();
    });
    connect(&m_logThread, &QThread::started, m_logParser, &VigilLogParser::refresh);

    // Objects with a parent cannot be moved to another thread, so the two workers have none and
    // the destructor deletes them.
    m_infoRetriever->moveToThread(&m_infoThread);
    m_logParser->moveToThread(&m_logThread);

    m_serviceList = SystemSpecific::getOwnServices();
    // The statistics must exist before the first cycle, as samples without a place to go are
    // dropped.
    createStats(m_serviceList);
    if (!m_serviceList.isEmpty())
        m_currentService = m_serviceList.first();

    refreshData();
    emit timeChanged();
    m_logThread.start();
}

Vigil::~Vigil()
{
    // quit only ends the event loop, so a refresh in progress runs to its end and wait blocks
    // until then. The workers may be deleted from here only once their threads have stopped.
    m_infoThread.quit();
    m_infoThread.wait();
    m_logThread.quit();
    m_logThread.wait();
    delete m_infoRetriever;
    delete m_logParser;
    for (const auto &kinds : std::as_const(m_serviceResourceStats))
        qDeleteAll(kinds);
    for (const auto &kinds : std::as_const(m_serviceIORateStats))
        qDeleteAll(kinds);
}

Vigil *Vigil::instance()
{
    // Created on the first call, and the calling thread becomes the one the model lives on, so
    // that must be the GUI thread. It is not destroyed at exit; stopWorkers is what ends its
    // threads.
    static Vigil *model = new Vigil;
    return model;
}

void Vigil::createStats(const QStringList &services)
{
    for (const QString &service : services) {
        // A known service keeps its objects, so its history survives and pointers already handed
        // out stay valid.
        if (m_serviceResourceStats.contains(service))
            continue;
        QMap<ServiceResourceStats, ResourceStat *> resources;
        for (int kind = 0; kind < serviceResourceStatCount; ++kind) {
            auto *stat = new ResourceStat(this);
            // Stable times run on with the clock; the window's once-a-second
            // tick re-reads them.
            connect(this, &Vigil::timeChanged, stat, &ResourceStat::timeChanged);
            resources.insert(static_cast<ServiceResourceStats>(kind), stat);
        }
        m_serviceResourceStats.insert(service, resources);
        QMap<ServiceIORateStats, IORateStat *> rates;
        for (int kind = 0; kind < serviceIORateStatCount; ++kind)
            rates.insert(static_cast<ServiceIORateStats>(kind), new IORateStat(this));
        m_serviceIORateStats.insert(service, rates);
    }
}

void Vigil::setServiceList(const QStringList &list)
{
    if (m_serviceList == list)
        return;
    // Only the names change here; the statistics of a new service come from createStats.
    m_serviceList = list;
    emit serviceListChanged();
}

QStringList Vigil::servicesRunning() const
{
    QStringList running;
    for (auto it = m_serviceRunningStates.cbegin(); it != m_serviceRunningStates.cend(); ++it) {
        if (it.value())
            running.append(it.key());
    }
    std::sort(running.begin(), running.end());
    return running;
}

void Vigil::setCurrentService(const QString &service)
{
    if (m_currentService == service)
        return;
    m_currentService = service;
    // The name, the figures and the running times shown all depend on the current service, so all
    // three signals are needed.
    emit currentServiceChanged();
    emit dataChanged();
    emit timeChanged();
}

bool Vigil::isPlayerRunning() const
{
    return m_serviceRunningStates.value(kPlayer, false);
}

bool Vigil::isCurrentServiceRunning() const
{
    // A service that was never reported counts as not running.
    return m_serviceRunningStates.value(m_currentService, false);
}

bool Vigil::isServiceRunning(const QString &serviceName) const
{
    return m_serviceRunningStates.value(serviceName, false);
}

ResourceStat *Vigil::resourceStat(const QString &service, ServiceResourceStats kind) const
{
    // An unknown service gives an empty map and then a null pointer, so callers have to check the
    // result.
    return m_serviceResourceStats.value(service).value(kind, nullptr);
}

IORateStat *Vigil::ioRateStat(const QString &service, ServiceIORateStats kind) const
{
    return m_serviceIORateStats.value(service).value(kind, nullptr);
}

QString Vigil::localTimeText(const QDateTime &utc)
{
    // A time that was never recorded shows as empty text rather than as a made-up date.
    if (!utc.isValid())
        return QString();
    return utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString Vigil::currentServiceCreationTimeString() const
{
    return localTimeText(m_serviceCreationTimes.value(m_currentService));
}

QString Vigil::currentServiceStopTimeString() const
{
    return localTimeText(m_serviceStopTimes.value(m_currentService));
}

QString Vigil::currentServicePlayTimeString() const
{
    const QDateTime created = m_serviceCreationTimes.value(m_currentService);
    if (!created.isValid())
        return QString();
    qint64 seconds = 0;
    // A running service is counted up to now, a stopped one up to its recorded stop. Created at
    // 10:57:55 and still running at 12:00:00 gives 3725 seconds. Without a known stop time the
    // result is zero.
    const QDateTime end = isCurrentServiceRunning() ? vigilclock::nowUtc() : m_serviceStopTimes.value(m_currentService);
    // The lower bound of zero covers a creation time that lies after the end, for instance after
    // the clock was set back.
    if (end.isValid())
        seconds = std::max<qint64>(0, created.secsTo(end));
    return ResourceStat::durationText(seconds);
}

QDateTime Vigil::stableEndTime() const
{
    if (isCurrentServiceRunning())
        return vigilclock::nowUtc();
    // Freezes the stable times of a stopped service at its stop. The result is invalid if no stop
    // was ever seen.
    return m_serviceStopTimes.value(m_currentService);
}

void Vigil::setLogsParsed(bool parsed)
{
    // Signals only a change of the flag, so later parses are announced by the parser's finished
    // handler instead.
    if (m_logsParsed == parsed)
        return;
    m_logsParsed = parsed;
    emit logsChanged();
}

void Vigil::setDisplayResource(ServiceResourceStats kind, bool on)
{
    // Switching a series on or off can also change the chart's scale, so a real change is
    // announced as new data.
    if (m_displayResource[kind] == on)
        return;
    m_displayResource[kind] = on;
    emit dataChanged();
}

void Vigil::setDisplayIORate(ServiceIORateStats kind, bool on)
{
    if (m_displayIORate[kind] == on)
        return;
    m_displayIORate[kind] = on;
    emit dataChanged();
}

void Vigil::setResourceChartValueQuantity(int quantity)
{
    // Without this check, a dataChanged handler that sets the same quantity again would go round
    // in circles.
    if (m_resourceChartValueQuantity == quantity)
        return;
    m_resourceChartValueQuantity = quantity;
    emit dataChanged();
}

void Vigil::setIoRateChartValueQuantity(int quantity)
{
    if (m_ioRateChartValueQuantity == quantity)
        return;
    m_ioRateChartValueQuantity = quantity;
    emit dataChanged();
}

int Vigil::chartScale(const QList<int> &maxima)
{
    // Nothing to draw still needs a scale above zero, because the charts divide by it.
    if (maxima.isEmpty())
        return 100;
    const int m = *std::max_element(maxima.cbegin(), maxima.cend());
    // Rounds up to a full hundred and leaves 50 to 149 units of room above the highest value: 50
    // gives 100, 90 gives 200, 130 gives 200 and 180 gives 300.
    const int rest = m % 100;
    return m - rest + (rest <= 50 ? 100 : 200);
}

int Vigil::getResourceChartMaximumValue() const
{
    QList<int> maxima;
    for (int kind = 0; kind < serviceResourceStatCount; ++kind) {
        const ResourceStat *stat = resourceStat(m_currentService, static_cast<ServiceResourceStats>(kind));
        // Hidden series do not stretch the scale, and an index of -1 means there is no maximum to
        // read.
        if (m_displayResource[kind] && stat && stat->chartMaximumIndex() != -1)
            maxima.append(stat->storedValues().at(stat->chartMaximumIndex()));
    }
    return chartScale(maxima);
}

int Vigil::getIORateChartMaximumValue() const
{
    QList<int> maxima;
    for (int kind = 0; kind < serviceIORateStatCount; ++kind) {
        const IORateStat *stat = ioRateStat(m_currentService, static_cast<ServiceIORateStats>(kind));
        if (m_displayIORate[kind] && stat && stat->chartMaximumIndex() != -1)
            maxima.append(stat->storedValues().at(stat->chartMaximumIndex()));
    }
    return chartScale(maxima);
}

int Vigil::getServiceLogWarnings(const QString &serviceName) const
{
    return m_serviceLogWarnings.value(serviceName, 0);
}

int Vigil::getServiceLogErrors(const QString &serviceName) const
{
    return m_serviceLogErrors.value(serviceName, 0);
}

void Vigil::refreshData()
{
    // The heartbeat goes out and old rows are pruned even when collecting is off.
    OverseerClient::heartbeat(OverseerClient::interface(), kOwnTool);
    // Local time, because writeDatabaseRow also stores the rows in local time.
    m_outputDatabase.prune(vigilclock::nowLocal(),
                           VigilConfig::instance()->getInt(QStringLiteral("VIGIL_LOG_MAX_DAYS")));
    // Starting a thread that still runs does nothing, so a call that comes during a slow cycle is
    // skipped, not queued.
    if (m_collecting)
        m_infoThread.start();
}

void Vigil::refreshTime()
{
    emit timeChanged();
}

void Vigil::parseLogs()
{
    if (!m_logsStopped)
        m_logThread.start();
}

void Vigil::restartService(const QString &serviceName)
{
    // The state as the last finished report gave it. It is kept because it decides below whether a
    // service that is now down was ended by the kill.
    const bool flaggedRunning = isServiceRunning(serviceName);
    // Only the service's own program: a prefix would also end "ovPlayer2"
    // for "ovPlayer".
    if (flaggedRunning)
        SystemSpecific::killProcessesByName(serviceName.toUtf8());
    ServiceInstance service(nullptr, serviceName, serviceName, QString(), 0, QString(), true);
    // A name without a service record ends here, although its processes have already been killed.
    if (!service.exists())
        return;
    if (service.isRunning()) {
        // A process ended by the kill above may still have been seen running;
        // its stop then fails although the service is down.
        if (!service.stop() && service.isRunning()) {
            qCWarning(lcVigil, "Failed to stop service %s", qUtf8Printable(serviceName));
            // Gives up without starting, so a service that would not stop is not started a second
            // time.
            return;
        }
        resetServiceStats(serviceName);
    } else if (flaggedRunning) {
        // Ended by the kill above: the next cycle may see the new process
        // without ever seeing the service stopped, so its figures start anew
        // here.
        resetServiceStats(serviceName);
    }
    // Reached whether the service was stopped here, ended by the kill or was not running at all,
    // so a restart also brings up a stopped service.
    if (!service.start())
        qCWarning(lcVigil, "Failed to start service %s", qUtf8Printable(serviceName));
}

void Vigil::stopWorkers()
{
    // The flags are cleared before the waits, so that later calls of refreshData and parseLogs
    // start nothing. A finished signal still in the queue does no harm: its handler's quit and
    // wait return at once on a stopped thread.
    m_collecting = false;
    m_logsStopped = true;
    m_infoThread.quit();
    m_infoThread.wait();
    m_logThread.quit();
    m_logThread.wait();
}

void Vigil::runTroubleshoot()
{
    SystemSpecific::runTroubleshootScript();
}

void Vigil::onCycleFinished()
{
    m_infoThread.quit();
    m_infoThread.wait();
    // The rows written while this cycle's figures came in are committed together, before the
    // window is told.
    m_outputDatabase.commit();
    emit dataChanged();
}

void Vigil::resetServiceStats(const QString &service)
{
    // The old stop time would otherwise stay on record for a service that is up again. An unknown
    // service has empty maps and the loops do nothing.
    m_serviceStopTimes.remove(service);
    const QDateTime now = vigilclock::nowUtc();
    for (ResourceStat *stat : m_serviceResourceStats.value(service))
        stat->reset(now);
    for (IORateStat *stat : m_serviceIORateStats.value(service))
        stat->reset();
}

void Vigil::onServicesRunningChanged(const QMap<QString, bool> &value)
{
    if (value == m_serviceRunningStates)
        return;
    for (const QString &service : std::as_const(m_serviceList)) {
        // Missing entries count as stopped, so a service already running at the first report goes
        // through the reset as well.
        const bool was = m_serviceRunningStates.value(service, false);
        const bool is = value.value(service, false);
        if (!was && is)
            resetServiceStats(service);
        else if (was && !is)
            m_serviceStopTimes.insert(service, vigilclock::nowUtc());
    }
    // Stored after the loop, which needs the old states for comparison. Samples that follow are
    // judged by the new ones.
    m_serviceRunningStates = value;
}

void Vigil::onServiceCreationTimeChanged(const QString &serviceName, const QDateTime &value)
{
    // Also read when the first rate is worked out, so it has to arrive before a new process's
    // first counters.
    m_serviceCreationTimes.insert(serviceName, value);
}

void Vigil::onServiceResourceStatChanged(const QString &serviceName, ServiceResourceStats resourceStat, int value)
{
    // The running states must reach the model before the samples of the same cycle, or the first
    // samples of a service that has just started are lost.
    if (!isServiceRunning(serviceName))
        return;
    ResourceStat *stat = this->resourceStat(serviceName, resourceStat);
    if (!stat)
        return;
    stat->addSample(value, vigilclock::nowUtc());
    // The thread count triggers the row, so it has to be the last of the four figures in a cycle;
    // any that came later would be written with the previous cycle's value.
    if (resourceStat == threadCountStat)
        writeDatabaseRow(serviceName);
}

void Vigil::writeDatabaseRow(const QString &service)
{
    // A missing statistic is written as 0, so the row always has all its columns.
    auto figure = [&](ServiceResourceStats kind) {
        const ResourceStat *stat = resourceStat(service, kind);
        return stat ? stat->value() : 0;
    };
    m_outputDatabase.insert(service, vigilclock::nowLocal(), figure(memoryUsageStat), figure(virtualMemoryUsageStat),
                            figure(handleCountStat), figure(threadCountStat));
}

void Vigil::onServiceIORateChanged(const QString &serviceName, ServiceIORateStats ioRateStat, int value)
{
    if (!isServiceRunning(serviceName))
        return;
    IORateStat *stat = this->ioRateStat(serviceName, ioRateStat);
    if (!stat)
        return;
    int rate = 0;
    // True for the first sample only. With a creation time in the past, a counter of 5000 KB gives
    // a rate of 0; with no known creation time it is taken in full.
    if (stat->storedCount() == 0 && stat->droppedCount() == 0) {
        // A process that ran before the first sample would show its whole
        // history as one cycle's amount.
        const QDateTime created = m_serviceCreationTimes.value(serviceName);
        rate = created.isValid() && created < vigilclock::nowUtc() ? 0 : value;
    } else {
        // A smaller counter belongs to a new process of the service that came
        // up between two cycles: its counter is its amount so far.
        rate = value >= stat->totalKilobytes() ? value - stat->totalKilobytes() : value;
    }
    // Replaced only after the rate has been worked out from the old total: 100 followed by 130
    // gives 30, and 130 followed by 20 gives 20.
    stat->setTotalKilobytes(value);
    // Read before appendValue, which moves it on; it names the place this sample is about to take.
    const qint64 position = stat->nextPosition();
    stat->appendValue(rate);
    // Reads and writes of one cycle have the same position in their own series, so both add to one
    // value of the data rate: 30 KB read and 12 KB written make 42. This holds as long as both get
    // one sample per cycle.
    if (ioRateStat == readRateStat || ioRateStat == writeRateStat) {
        if (IORateStat *data = this->ioRateStat(serviceName, dataRateStat))
            data->addToPosition(position, rate);
    }
}

void Vigil::onServiceLogWarningsChanged(const QMap<QString, int> &value)
{
    // The map is replaced whole, so services missing from it fall back to zero. Nothing is
    // announced here; the finished handler does that.
    m_serviceLogWarnings = value;
}

void Vigil::onServiceLogErrorsChanged(const QMap<QString, int> &value)
{
    m_serviceLogErrors = value;
    // The first time, this emits logsChanged at once, so the warnings should have been stored
    // before the errors arrive.
    setLogsParsed(true);
}

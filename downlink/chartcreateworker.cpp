/*
 * Records the signal strength of the running network interfaces at a steady pace. Each run
 * rebuilds the map from interface name to chart id and sets the sampling timer again; the timer
 * then writes one value per mapped chart through the chart store. The map is the link between the
 * two steps, so an interface that comes up is sampled only after the next run.
 */
#include "downlink/chartcreateworker.h"

#include "downlink/chartwriter.h"
#include "downlink/downlinkconfig.h"
#include "net/networkdevicemanager.h"
#include "settings/settingkeys.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QTimer>

#include <limits>

Q_LOGGING_CATEGORY(lcChartCreate, "worker.chartcreate")

const QString ChartCreateWorker::signalStrengthGuid = QStringLiteral("D2559887-E8AE-4E72-BDFD-41A9BED95F62");

ChartCreateWorker::ChartCreateWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, false), m_sampleTimer(new QTimer(this)),
      m_devices(new NetworkDeviceManager(this))
{
    connect(m_sampleTimer, &QTimer::timeout, this, &ChartCreateWorker::sampleValues);
}

ChartCreateWorker::~ChartCreateWorker() = default;

void ChartCreateWorker::run()
{
    qCDebug(lcChartCreate, "Refreshing the charts of the network interfaces");
    // The store can be null while the process is exiting; both slots below then do nothing, and
    // the next run asks again.
    if (!m_writer)
        m_writer = ChartWriter::instance();
    refreshCharts();
    // Widened before multiplying: 3000000 s are 3000000000 ms, beyond an int, and are capped at
    // 2147483647. Zero or a negative setting stops the sampling.
    const qint64 sampleMs = qint64(DownlinkConfig::instance()->getInt(I_CHART_WIFI)) * 1000;
    if (sampleMs > 0)
        m_sampleTimer->start(int(qMin<qint64>(sampleMs, std::numeric_limits<int>::max())));
    else
        m_sampleTimer->stop();
    // Gives the first run a reading at once instead of after a full interval; it must follow
    // refreshCharts, which fills the map.
    if (m_firstSamplePending) {
        m_firstSamplePending = false;
        sampleValues();
    }
}

void ChartCreateWorker::refreshCharts()
{
    m_charts.clear();
    if (!m_writer)
        return;
    const int withoutLoopback = NetworkDeviceManager::Ethernet | NetworkDeviceManager::Wireless
        | NetworkDeviceManager::Other;
    for (const NetworkDevicePtr &device : m_devices->networkDevices(withoutLoopback)) {
        const QString name = QString::fromLocal8Bit(device->name);
        const QNetworkInterface interface = QNetworkInterface::interfaceFromName(name);
        if (!interface.isValid() || !interface.flags().testFlag(QNetworkInterface::IsRunning))
            continue;
        // Part of the key the store finds the chart by, so the text must stay the same between
        // runs for the values to stay in one chart.
        const QString instance = QStringLiteral("%1 %2 [%3]")
                                     .arg(QString::fromLocal8Bit(device->label),
                                          QString::fromLocal8Bit(device->humanReadableName),
                                          interface.hardwareAddress());
        const QString description = QStringLiteral("Signal strength for interface ") + interface.humanReadableName();
        m_charts.insert(name, m_writer->addChart(signalStrengthGuid, instance, description));
    }
}

void ChartCreateWorker::sampleValues()
{
    if (!m_writer)
        return;
    for (auto it = m_charts.constBegin(); it != m_charts.constEnd(); ++it)
        m_writer->addValue(it.value(), QDateTime::currentDateTimeUtc(), m_devices->signalStrength(it.key()));
}

/*
 * Moves unsent chart values from the local store to the server and marks them once the server has
 * taken them. A run collects values chart by chart, noting their row ids in m_pendingValueIds, and
 * posts them as one JSON array; replyFinished then marks exactly those ids. The id list therefore
 * belongs to the one request in flight, and a new run must not touch it before that request is
 * finished or given up. Failed values stay unsent in the store and are read again by a later run.
 */
#include "downlink/chartsendworker.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "misc/textutil.h"
#include "runtime/logger.h"
#include "settings/settingkeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>

Q_LOGGING_CATEGORY(lcChartSend, "worker.chartsend")

namespace {

std::atomic<int> s_backlogDelayMs{10000};
std::atomic<int> s_inFlightLimitMs{120000};

// The Z is literal text and converts nothing, so a time must be turned into UTC before it is
// formatted with this.
const QString s_createdFormat = QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz'Z'");

bool verbose()
{
    return Logger::level() > 2;
}

} // namespace

ChartSendWorker::ChartSendWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, true), m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &ChartSendWorker::replyFinished);
}

ChartSendWorker::~ChartSendWorker()
{
    if (m_currentReply) {
        m_currentReply->disconnect(this);
        m_currentReply->abort();
    }
}

void ChartSendWorker::setBacklogDelayForTesting(int milliseconds)
{
    s_backlogDelayMs.store(milliseconds);
}

void ChartSendWorker::setInFlightLimitForTesting(int milliseconds)
{
    s_inFlightLimitMs.store(milliseconds);
}

void ChartSendWorker::run()
{
    if (!m_writer)
        m_writer = ChartWriter::instance();
    if (!m_writer)
        return;

    // Values in flight still count as unsent in the store, so a second request built now would
    // send them twice. The run is put off until the reply instead.
    if (m_currentReply) {
        if (m_currentReply->isRunning() && m_replyAge.elapsed() < s_inFlightLimitMs.load()) {
            m_runAfterReply = true;
            return;
        }
        QNetworkReply *stale = m_currentReply;
        // Cleared before the abort, because abort() emits finished at once: replyFinished then
        // sees a reply that is not the current one and leaves the pending ids unmarked.
        m_currentReply = nullptr;
        stale->abort();
        stale->deleteLater();
    }

    const ServerVersion version = CommunicationUtil::getServerVersion(client());
    // Version 10.1 passes, 10.0 and 9.5 do not; for those the values simply stay unsent in the
    // store.
    if (version.major < 10 || (version.major == 10 && version.minor < 1))
        return;

    if (verbose())
        qCInfo(lcChartSend, "Sending chart data to server");
    // Both are running totals over the charts of one request, filled by chartJson, so they start
    // afresh before the loop.
    m_pendingValueIds.clear();
    m_limitReached = false;

    QJsonArray charts;
    const QMap<int, ChartWriter::Chart> available = m_writer->getAvailableCharts();
    for (auto it = available.constBegin(); it != available.constEnd(); ++it) {
        const QJsonObject chart = chartJson(it.key(), it.value());
        if (!chart.isEmpty())
            charts.append(chart);
    }
    if (!charts.isEmpty())
        postChartData(QJsonDocument(charts).toJson(QJsonDocument::Compact));

    if (m_limitReached) {
        qCInfo(lcChartSend, "Limit for sending chart values (%d) reached. Need to reschedule.", maxValuesPerRequest);
        // If the request is still in flight when this fires, run() only sets m_runAfterReply, and
        // the backlog continues after the reply.
        QTimer::singleShot(s_backlogDelayMs.load(), this, &ChartSendWorker::run);
        m_limitReached = false;
    }
}

QJsonObject ChartSendWorker::chartJson(int chartId, const ChartWriter::Chart &chart)
{
    QJsonObject object;
    object.insert(QStringLiteral("Guid"), chart.guid);
    object.insert(QStringLiteral("InstanceName"), chart.instance);
    object.insert(QStringLiteral("InstanceDescription"), chart.description);

    const QMap<int, ChartWriter::ChartValue> unsent = m_writer->getUnsentData(chartId);
    if (unsent.isEmpty()) {
        if (verbose())
            qCInfo(lcChartSend, "No unsent chart data found for '%s'.", qUtf8Printable(chart.instance));
        return {};
    }
    // The limit counts values over all charts of the request. With 600 pending and 700 unsent
    // here, 1300 exceeds 1000: the flag is set, 400 values are added below and 300 wait for the
    // next request. Exactly 1000 does not set it.
    if (unsent.size() + m_pendingValueIds.size() > maxValuesPerRequest)
        m_limitReached = true;

    QJsonArray values;
    for (auto it = unsent.constBegin(); it != unsent.constEnd(); ++it) {
        if (m_pendingValueIds.size() >= maxValuesPerRequest)
            break;
        m_pendingValueIds.append(it.key());
        values.append(QJsonObject{{QStringLiteral("Value"), it.value().value},
                                  {QStringLiteral("CreatedUtc"), it.value().timestamp.toUTC().toString(s_createdFormat)}});
    }
    object.insert(QStringLiteral("Values"), values);
    return object;
}

void ChartSendWorker::postChartData(const QByteArray &body)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    const bool https = config->getBool(HTTPS);
    const QString url = QStringLiteral("%1://%2/kw5/WebServices/HE/api/performancecounter/")
                            .arg(https ? QStringLiteral("https") : QStringLiteral("http"), config->getString(SERVER))
        + QStringLiteral("commit");
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("X-Box-Id"), withoutLineBreaks(config->getBoxId()).toUtf8());
    if (https) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Selects TLS 1.2 alone, not that version and later ones.
        tls.setProtocol(QSsl::TlsV1_2);
        request.setSslConfiguration(tls);
    }
    // Taken again for each request, so a changed application proxy applies from the next post on.
    m_manager->setProxy(QNetworkProxy::applicationProxy());
    m_currentReply = m_manager->post(request, body);
    m_replyAge.start();
    if (config->getBool(IGNORE_SSL_ERRORS))
        m_currentReply->ignoreSslErrors();
}

void ChartSendWorker::replyFinished(QNetworkReply *reply)
{
    if (reply != m_currentReply) {
        // Aborted by a run; its values were never marked.
        reply->deleteLater();
        return;
    }
    m_currentReply = nullptr;
    // Deletion waits for the event loop, so the error can still be read below.
    reply->deleteLater();
    // Qt also reports HTTP statuses of 400 and above as errors, so a request the server refuses
    // does not mark its values.
    if (reply->error() == QNetworkReply::NoError) {
        if (m_writer)
            m_writer->setAsSent(m_pendingValueIds);
    } else {
        qCCritical(lcChartSend, "Sending chart data to the server failed");
        qCCritical(lcChartSend, "%s", qUtf8Printable(reply->errorString()));
    }
    m_pendingValueIds.clear();
    if (m_runAfterReply) {
        m_runAfterReply = false;
        // Runs after a failure too, and only once this slot has returned, with m_currentReply
        // already null.
        QTimer::singleShot(0, this, &ChartSendWorker::run);
    }
}

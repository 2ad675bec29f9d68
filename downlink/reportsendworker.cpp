/*
 * Collects stored reports that were not sent yet and submits them to the server's REST interface,
 * one package per box id and plug-in. A run first makes sure that the server is recent enough,
 * then cleans the store, reads the rows and hands each package to its own API object. The answers
 * come later as signals, and only an accepting one marks the rows as sent. The store therefore
 * holds all progress, and a run needs no memory of the one before.
 */
#include "downlink/reportsendworker.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "misc/textutil.h"
#include "rest/swggenericreportdataapi.h"
#include "runtime/logger.h"
#include "settings/settingkeys.h"
#include "stores/reportstorage.h"

Q_LOGGING_CATEGORY(lcReports, "worker.reports")

namespace {

bool infoLines()
{
    return Logger::level() > 2;
}

const QString boxIdHeader = QStringLiteral("X-Box-Id");

} // namespace

ReportSendWorker::ReportSendWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

ReportSendWorker::~ReportSendWorker() = default;

// The stamps are compared as text, so the result is the time range only if they share a format
// that sorts by time: from "09:30", "08:15" and "11:00" come "08:15" and "11:00".
QJsonObject ReportSendWorker::packageBody(const QJsonArray &entries)
{
    QString from;
    QString to;
    // Needed for the lower bound: no text sorts before the initial empty string, so without the
    // flag "from" would stay empty.
    bool any = false;
    for (const QJsonValue &entry : entries) {
        const QString text = entry.toObject().value(QStringLiteral("timestamp")).toString();
        // An entry without a stamp does not affect the range but is still sent with the others.
        if (text.isEmpty())
            continue;
        if (!any || text < from)
            from = text;
        if (!any || text > to)
            to = text;
        any = true;
    }
    return QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}, {QStringLiteral("entries"), entries}};
}

void ReportSendWorker::run()
{
    if (!m_reportStorage)
        m_reportStorage = ReportStorage::instance();
    // A server that did not say its version (its fault was logged when it began) is asked again
    // next time; only a version it gave can be too old.
    if (!CommunicationUtil::serverVersionKnown(client()))
        return;
    if (!CommunicationUtil::serverVersionAtLeast(client(), ServerVersion{10, 2, 0, 9})) {
        qCWarning(lcReports, "Server version requirement for sending reports not met");
        return;
    }
    DownlinkConfig *config = DownlinkConfig::instance();
    // Built once and kept for the life of the worker, so it reflects the settings of the first run
    // that gets this far.
    if (m_baseUrl.isEmpty()) {
        m_baseUrl = QStringLiteral("%1://%2/kw5/WebServices/HE")
                            .arg(config->getBool(HTTPS) ? QStringLiteral("https") : QStringLiteral("http"),
                                 config->getString(SERVER));
    }
    m_reportStorage->cleanupReports();
    if (infoLines())
        qCInfo(lcReports, "Sending reports");

    // Applies to each package, not to the whole run. With a limit of 100, a plug-in with 250
    // waiting entries needs three accepted packages, in three runs.
    const int limit = config->getInt(I_HUB_REPORT_LIMIT);
    int packages = 0;
    for (const QString &boxId : m_reportStorage->getUnsentReportBoxIds()) {
        // Reports stored without a box id go out under this box's own id. The store is still asked
        // with the original, empty id, or it would not find them.
        const QString headerBoxId = boxId.isEmpty() ? config->getBoxId() : boxId;
        // A line break would end the header early; such a box id never names
        // the box to the server, so its reports stay until they expire.
        if (headerBoxId.contains(QLatin1Char('\r')) || headerBoxId.contains(QLatin1Char('\n'))) {
            qCWarning(lcReports, "Reports of a box id holding a line break are not sent");
            continue;
        }
        for (const QString &guid : m_reportStorage->getUnsentReportGuids(boxId)) {
            QList<qint64> rows;
            const QJsonArray entries = m_reportStorage->getUnsentReports(guid, boxId, rows, limit);
            if (entries.isEmpty())
                continue;
            sendPackage(guid, headerBoxId, entries, rows);
            // Counts packages handed over, not accepted ones, as the answers are still to come.
            ++packages;
        }
    }
    if (infoLines())
        qCInfo(lcReports, "Sent %d reporting packages to server", packages);
}

// Both signals are connected before the request goes out. The API object must outlive this call,
// so it lives on the heap and is released by whichever answer arrives.
void ReportSendWorker::sendPackage(const QString &guid, const QString &boxId, const QJsonArray &entries,
                                   const QList<qint64> &rows)
{
    Swagger::SWGApiConfig apiConfig(m_baseUrl);
    apiConfig.apiKeyHeaders.insert(boxIdHeader, withoutLineBreaks(boxId));
    auto *api = new Swagger::SWGGenericReportDataApi(apiConfig, this);
    // The lambda runs after this function has returned, so it takes its own copies of the store
    // pointer and the row list.
    ReportStorage *store = m_reportStorage;
    connect(api, &Swagger::SWGGenericReportDataApi::genericReportDataSubmitDataSignal, this,
            [api, store, rows](bool accepted) {
                if (accepted)
                    store->updateReportSendStatus(rows, ReportStorage::Sent);
                else
                    qCWarning(lcReports, "Server did not accept report data");
                // Deferred because the object is still emitting the signal that led here.
                api->deleteLater();
            });
    // A transport or HTTP error brings no answer: the rows go again next run.
    connect(api, &Swagger::SWGGenericReportDataApi::genericReportDataError, this, [api] { api->deleteLater(); });
    Swagger::SWGObject body;
    body.fromJsonObject(packageBody(entries));
    api->genericReportDataSubmitData(guid, body);
}

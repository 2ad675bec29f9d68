/*
 * Completes a page's JSON report with the player's own values and defaults, checks its guid and
 * passes it to the report storage. write() fetches the box id, lets build() make the object and
 * takes an empty one as the sign that the report was dropped.
 */
#include "content/spotreportwriter.h"

#include "content/contentlogging.h"
#include "misc/timezones.h"
#include "settings/config.h"
#include "stores/reportstorage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QLatin1String DefaultPluginGuid("f52f308e-5b60-431b-bc3e-b825b6f65460");
const QLatin1String DefaultAction("clicked");

} // namespace

QJsonObject SpotReportWriter::build(const QString &reportObj, const ov::psdata::SpotInstance &spot,
                                    const QString &boxId)
{
    const QJsonDocument document = QJsonDocument::fromJson(reportObj.toUtf8());
    QJsonObject report;
    if (document.isObject())
        report = document.object();
    else
        qCWarning(lcBrowserChannel, "Unexpected data structure when writing reports");
    // insert() replaces a member of the same name, so the player's values win over the page's.
    report.insert(QStringLiteral("timestamp"),
                  withOwnUtcOffset(QDateTime::currentDateTime()).toString(Qt::ISODateWithMs));
    report.insert(QStringLiteral("boxId"), boxId);
    if (spot.isValid()) {
        report.insert(QStringLiteral("spotId"), spot.spotId());
        report.insert(QStringLiteral("spotFileName"), spot.spotFilename());
    }
    if (!report.contains(QStringLiteral("pluginGuid"))) {
        qCWarning(lcBrowserChannel, "writeSpotReport: missing plugin guid, falling back to default guid");
        report.insert(QStringLiteral("pluginGuid"), DefaultPluginGuid);
    }
    // A guid that is not a JSON string reads as empty text here and fails the check like other
    // malformed text; the default is only for a missing member.
    const QString guid = report.value(QStringLiteral("pluginGuid")).toString();
    if (QUuid::fromString(guid).isNull()) {
        qCCritical(lcBrowserChannel, "writeSpotReport: given pluginGuid '%s' is not a valid uuid", qUtf8Printable(guid));
        return QJsonObject();
    }
    // Unlike the guid, an action that is present but empty or not a string also gets the default.
    if (report.value(QStringLiteral("action")).toString().isEmpty()) {
        qCWarning(lcBrowserChannel, "writeSpotReport: action missing or empty, falling back to default action '%s'",
                  DefaultAction.data());
        report.insert(QStringLiteral("action"), DefaultAction);
    }
    return report;
}

bool SpotReportWriter::write(const QString &reportObj, const ov::psdata::SpotInstance &spot)
{
    const QJsonObject report = build(reportObj, spot, Config::instance()->getBoxId());
    // A report that passed holds at least a timestamp, so empty can only mean dropped.
    if (report.isEmpty())
        return false;
    return ReportStorage::instance()->addReport(report.value(QStringLiteral("pluginGuid")).toString(),
                                                report.value(QStringLiteral("action")).toString(), QString(), report,
                                                ReportStorage::WebSpotReportLevel);
}

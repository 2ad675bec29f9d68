#pragma once

#include "playlist/spotinstance.h"

#include <QJsonObject>
#include <QString>

// A web spot's plug-in report, stored for the agent to submit: the page's
// JSON object (read as UTF-8) with the player's "timestamp", "boxId" and,
// for a valid spot, "spotId" and "spotFileName"; a missing "pluginGuid" and
// "action" get defaults, an invalid guid drops the report. GUI thread.
namespace SpotReportWriter {

// The object to store; empty guid when the report is dropped.
QJsonObject build(const QString &reportObj, const ov::psdata::SpotInstance &spot, const QString &boxId);
// True when a row was stored.
bool write(const QString &reportObj, const ov::psdata::SpotInstance &spot);

} // namespace SpotReportWriter

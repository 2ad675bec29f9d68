#pragma once

#include "localdb/udchandler.h"

#include <QSqlError>
#include <QSqlQuery>

// The failure report of every store statement: the operation with its full
// signature, then SQLite's words.
inline void udcReportFailure(const char *operation, const QSqlQuery &query)
{
    qCWarning(lcUdcHandler, "%s", operation);
    qCWarning(lcUdcHandler, "%s", qUtf8Printable(query.lastError().text()));
}

#define UDC_REPORT_FAILURE(query) udcReportFailure(Q_FUNC_INFO, (query))

#pragma once

#include "localdb/udchandler.h"

#include <QSqlError>
#include <QSqlQuery>

// The failure report of every store statement: the operation with its full
// signature, then SQLite's words.
inline void udcReportFailure(const char *operation, const QSqlQuery &query)
{
    qCWarning(lcUdcHandler, "%s", operation);
    // A statement on a connection that never opened fails without an error.
    const QString error = query.lastError().text();
    qCWarning(lcUdcHandler, "%s", error.isEmpty() ? "connection not open" : qUtf8Printable(error));
}

#define UDC_REPORT_FAILURE(query) udcReportFailure(Q_FUNC_INFO, (query))

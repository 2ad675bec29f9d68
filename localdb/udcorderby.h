#pragma once

#include <QString>

namespace udcorderby {

// The ORDER BY clause for an element query's order request, chosen from a
// fixed list: "Name", "ExternalId", "LastModified" or "Guid" (any case),
// optionally followed by "ASC" or "DESC". The request comes from an HTTP
// parameter, so it never enters the statement itself; anything else gives
// an empty text (no ordering). column prefixes the column names ("e.").
QString clause(const QString &request, const QString &columnPrefix);

} // namespace udcorderby

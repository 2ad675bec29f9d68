#pragma once

#include "core/apistatus.h"

#include <QString>
#include <QVariantMap>

class HttpRequest;
class HttpResponse;

// The answers every handler of the web server shares.
namespace serverresponses {

// "Cache-Control", "Pragma" and "Expires" so that no answer is cached.
void setNoCacheHeaders(HttpResponse &response);

// The status line; from 400 on with page set, also the HTML error page (the
// reason and the detail HTML-escaped) as the last part of the answer.
void sendStatus(HttpResponse &response, int code, const QString &reason, const QString &detail, bool page);
// The same with the status's code, reason phrase and message; the page for
// a failed status.
void sendStatus(HttpResponse &response, const ApiStatus &status);

// Every parameter name once: a value that is the text of a JSON array or
// object becomes that array or object, anything else stays its text; a name
// given more than once maps to the list of its values in request order.
// With a value nested deeper than JsonNesting allows, withinLimit (when
// given) becomes false and the map is empty: the request is to be refused.
QVariantMap requestParameters(const HttpRequest &request, bool *withinLimit = nullptr);

} // namespace serverresponses

/*
 * Holds what handlers share for answering and for reading input: no-cache headers, a status with
 * an optional HTML error page, and the request's parameters as variants.
 */
#include "core/serverresponses.h"

#include "runtime/jsonnesting.h"

#include "http/httprequest.h"
#include "http/httpresponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace serverresponses {

void setNoCacheHeaders(HttpResponse &response)
{
    response.setHeader("Cache-Control", "no-cache, must-revalidate");
    response.setHeader("Pragma", "no-cache");
    response.setHeader("Expires", "Mon, 01 Jan 2001 00:00:00 GMT");
}

// The page's texts go in with a single arg() call, so a "%1" inside a detail is not replaced in
// turn.
void sendStatus(HttpResponse &response, int code, const QString &reason, const QString &detail, bool page)
{
    response.setStatus(code, reason.toUtf8());
    // Here only the status line is set; the body is left to the caller.
    if (code < 400 || !page)
        return;
    response.setHeader("Content-Type", "text/html");
    // Reasons and details carry bus error names, JSON reader texts and the
    // words of a request: never markup.
    const QString text = QStringLiteral("<!DOCTYPE html><html><head><title>%1 %2</title></head><body><h1>%2</h1>"
                                        "<p>The server responded with a status of %1.</p><p>%3</p><hr><address>"
                                        "Orvanta Web Services - Server</address></body></html>")
                             .arg(QString::number(code), reason.toHtmlEscaped(), detail.toHtmlEscaped());
    response.write(text.toUtf8(), true);
}

void sendStatus(HttpResponse &response, const ApiStatus &status)
{
    // failed() begins at 300 but the page at 400, so a 3xx status gets no page.
    sendStatus(response, status.code(), status.reasonPhrase(), status.message(), status.failed());
}

QVariantMap requestParameters(const HttpRequest &request, bool *withinLimit)
{
    if (withinLimit)
        *withinLimit = true;
    QVariantMap result;
    const QMultiMap<QByteArray, QByteArray> &parameters = request.getParameterMap();
    for (const QByteArray &name : parameters.uniqueKeys()) {
        QVariantList values;
        for (const QByteArray &raw : request.getParameters(name)) {
            QJsonParseError error;
            const QJsonDocument json = JsonNesting::parse(raw, &error);
            // One value nested too deeply discards all parameters. The empty map alone looks like
            // a request without parameters; only withinLimit tells the two apart.
            if (error.error == QJsonParseError::DeepNesting) {
                if (withinLimit)
                    *withinLimit = false;
                return {};
            }
            // "[1,2]" becomes an array and "{}" an object; "5", "true" and malformed JSON stay
            // text.
            if (json.isArray())
                values.append(json.array());
            else if (json.isObject())
                values.append(json.object());
            else
                values.append(QString::fromUtf8(raw));
        }
        // "a=1" gives the text "1", while "a=1&a=2" gives a list of two texts, so readers must
        // expect both shapes.
        result.insert(QString::fromUtf8(name), values.size() == 1 ? values.first() : QVariant(values));
    }
    return result;
}

} // namespace serverresponses

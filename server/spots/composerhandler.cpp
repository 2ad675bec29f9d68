/*
 * Answers a composer page request by loading an HTML template from the program's resources and
 * replacing its $NAME$ placeholders with request parameters and configured ports. handleRequest
 * cuts the prefix off the path and passes only the index forms on to servePage, which has
 * pageResource map composertype to one of two templates. Free text is inserted through
 * htmlEscaped, values with a fixed form through typedValue. The handler stores nothing but its
 * prefix, so no request leaves anything behind for the next.
 */
#include "spots/composerhandler.h"

#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// For text and attribute values alike (both quote characters).
QByteArray htmlEscaped(const QByteArray &value)
{
    // Each input byte is looked at once, so the ampersands written here are not escaped again: a&"
    // becomes a&amp;&quot;.
    QByteArray escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        case '$': // a placeholder in a value is never filled in
            escaped += "&#36;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// anchoredPattern puts the whole pattern in a group before anchoring it, so "true|false" must
// match from start to end in both alternatives. Latin-1 maps each byte to one character, which
// keeps a non-ASCII byte from matching the ASCII patterns used here.
bool matches(const char *pattern, const QByteArray &value)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    return expression.match(QString::fromLatin1(value)).hasMatch();
}

// The parameter when it has the placeholder's form, else the default.
QByteArray typedValue(const HttpRequest &request, const QByteArray &name, const char *pattern,
                      const QByteArray &fallback)
{
    // A missing parameter, an empty one and one of the wrong form all end in the same fallback;
    // the request is not refused for it.
    const QByteArray value = request.getParameter(name);
    return !value.isEmpty() && matches(pattern, value) ? value : fallback;
}

} // namespace

ComposerHandler::ComposerHandler(const QByteArray &prefix, QObject *parent)
    : IRequestHandler(parent)
    , m_prefix(prefix)
{
    // Resources linked in from a static library are not registered by themselves; without this
    // call the ":/" paths might not open.
    Q_INIT_RESOURCE(composer);
}

bool ComposerHandler::canHandleRequest(const HttpRequest &request)
{
    // Deeper paths such as "/composer/x" are claimed too, and handleRequest answers them with 501.
    return request.getPath().startsWith(m_prefix);
}

void ComposerHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    // At most one slash goes from each end: "/index.htm/" becomes "index.htm", and "/" becomes
    // empty and counts as the index. The names are compared with case, so "INDEX.HTML" gets 501.
    QString rest = QString::fromUtf8(request.getPath().mid(m_prefix.size()));
    const QString composerType = QString::fromUtf8(request.getParameter("composertype"));
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    if (rest.isEmpty() || rest == QLatin1String("index.html") || rest == QLatin1String("index.htm"))
        servePage(request, response, composerType);
    else
        serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
}

QString ComposerHandler::pageResource(const QString &composerType)
{
    QString resource = composerType;
    if (resource.isEmpty()) {
        resource = QStringLiteral(":/composer.html");
    } else {
        // Each affix is added only where it is missing, so "composer_webengine",
        // "composer_webengine.html" and ":/composer_webengine" all end as
        // ":/composer_webengine.html".
        if (!resource.startsWith(QLatin1String(":/")))
            resource.prepend(QLatin1String(":/"));
        if (!resource.endsWith(QLatin1String(".html")))
            resource.append(QLatin1String(".html"));
    }
    // Any other resource of the program (the web interface's pages, the
    // policy files) is not a composer page.
    if (resource != QLatin1String(":/composer.html") && resource != QLatin1String(":/composer_webengine.html"))
        return QString();
    return resource;
}

void ComposerHandler::servePage(HttpRequest &request, HttpResponse &response, const QString &pageName)
{
    response.setHeader("Content-Type", "text/html");
    const QString resource = pageResource(pageName);
    QFile file(resource);
    // The template is settled before the player is looked at: a request with an unknown
    // composertype and no player gets 500, not 400.
    if (resource.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        serverresponses::sendStatus(response, 500, QStringLiteral("Internal Server error"), QString(), true);
        return;
    }
    QByteArray page = file.readAll();
    file.close();
    ServerConfig *config = ServerConfig::instance();
    page.replace("$PORT$", QByteArray::number(config->getInt(QStringLiteral("LOCAL_PORT"))));

    const QByteArray player = request.getParameter("player");
    if (player.isEmpty()) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
        return;
    }
    const QByteArray sourceFile = request.getParameter("sourcefile");
    // The replacements below scan the whole page again, this inserted text included. That is why
    // htmlEscaped also rewrites '$': a player of "$SIID$" no longer matches when its turn comes.
    page.replace("$PLAYER$", htmlEscaped(player));
    // Typed values go in unescaped, because their patterns admit no HTML special character and no
    // '$'. Whoever widens a pattern must keep that true or escape the result.
    page.replace("$BGCOLOR$", typedValue(request, "bgcolor", "[0-9A-Fa-f]{6}", "000000"));
    page.replace("$WIDTH$", typedValue(request, "width", "[0-9]{1,6}", "1920"));
    page.replace("$HEIGHT$", typedValue(request, "height", "[0-9]{1,6}", "1080"));
    page.replace("$USEPRELOAD$", typedValue(request, "usePreload", "true|false", "false"));
    page.replace("$SOURCEFILE$", sourceFile.isEmpty() ? QByteArrayLiteral("none") : htmlEscaped(sourceFile));
    // Eighteen digits stay below 10^18 and so fit a signed 64-bit integer.
    page.replace("$SIID$", typedValue(request, "siid", "-?[0-9]{1,18}", "0"));
    // This address carries the public port, unlike $PORT$ above, since the user-defined-content
    // API is served on the public listener only.
    page.replace("$UDCWSPATH$", QByteArrayLiteral("http://127.0.0.1:")
                                    + QByteArray::number(config->getInt(QStringLiteral("PUBLIC_PORT")))
                                    + QByteArrayLiteral("/"));
    response.write(page, true);
}

/*
 * Answers requests for the service pages from the files compiled in under ":/webinterface".
 * handleRequest() works in a fixed order: redirects, authorization, cleaning of the path, look-up
 * of the file, the tab rule, then the placeholders and the body. The set-up state used for the
 * redirects and the debug level are fixed in the constructor, while requiresAuthorization() asks
 * the configuration each time. Checks of the code go through the AccessCodeLimiter shared by the
 * process, which can shut out an address after wrong codes.
 */
#include "web/webinterfacehandler.h"

#include "core/accesscodelimiter.h"
#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "runtime/dailyaccesscode.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What the pages say about the box they run on. $OS$ decides, among other
// things, whether the set-up page offers a user password (only on "LINUX").
const QByteArray kOs = QByteArrayLiteral("LINUX");
const QByteArray kPlayerVersion = QByteArrayLiteral("11.3.2");
const QByteArray kPlayerType = QByteArrayLiteral("Ardel Player");

} // namespace

WebInterfaceHandler::WebInterfaceHandler(QObject *parent)
    : IRequestHandler(parent)
{
    // Registers the resources explicitly, since a linker may drop their own registration when they
    // come from a static library; each look-up would then end in 404.
    Q_INIT_RESOURCE(webinterface);
    ServerConfig *config = ServerConfig::instance();
    m_debugLogLevel = config->hasDebugLogLevel();
    // Stays as it was at start: when the box is set up later, the redirects keep to this value,
    // while the password rule follows the new state at once.
    m_uninitialisedAtStart = config->isUninitialized();
}

bool WebInterfaceHandler::canHandleRequest(const HttpRequest &request)
{
    return request.getPath().startsWith(m_prefix);
}

bool WebInterfaceHandler::requiresAuthorization()
{
    ServerConfig *config = ServerConfig::instance();
    return !config->isUninitialized() && config->getBool(QStringLiteral("WEBINTERFACE_PASSWORD"));
}

bool WebInterfaceHandler::isAuthorized(const HttpRequest &request)
{
    // Several blanks in a row leave empty parts, which the loop drops: "Basic   dTp4" splits into
    // four parts, of which two remain.
    const QList<QByteArray> parts = request.getHeader("authorization").split(' ');
    QList<QByteArray> nonEmpty;
    for (const QByteArray &part : parts) {
        if (!part.isEmpty())
            nonEmpty.append(part);
    }
    if (nonEmpty.size() < 2 || nonEmpty.first() != "Basic")
        return false;
    // The user name, part 0, is never looked at; part 1 is what stands between the first colon and
    // the next one, if any.
    const QList<QByteArray> credentials = QByteArray::fromBase64(nonEmpty.at(1)).split(':');
    if (credentials.size() < 2)
        return false;
    AccessCodeLimiter &limiter = AccessCodeLimiter::instance();
    // Asked before the comparison, so a blocked address is refused even with the right code.
    // Malformed headers have returned above and do not count as failures.
    if (!limiter.mayCheck(request.getPeerAddress()))
        return false;
    if (accessCodeMatches(QString::fromUtf8(credentials.at(1)), dailyAccessCode(QDate::currentDate())))
        return true;
    limiter.recordFailure(request.getPeerAddress());
    return false;
}

bool WebInterfaceHandler::isTabForbidden(const HttpRequest &request, const QString &tab) const
{
    // The name ends at the first dot: "control.html" gives "control".
    const QString name = tab.section(QLatin1Char('.'), 0, 0);
    if (name == QLatin1String("hubdevices"))
        return true;
    static const QStringList playerTabs{QStringLiteral("details"), QStringLiteral("control"),
                                        QStringLiteral("channel")};
    // A player tab is refused only if both hold: the peer is not loopback and the level at start
    // was not DEBUG.
    return playerTabs.contains(name) && !request.getPeerAddress().isLoopback() && !m_debugLogLevel;
}

void WebInterfaceHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    const QByteArray path = request.getPath();
    if (path == m_prefix) {
        response.setHeader("Location", "/webinterface/");
        response.setStatus(301, "Moved permanentely");
        return;
    }
    // "/webinterface/tabs/home.html" becomes "/tabs/home.html" and then "tabs/home.html". One
    // slash is removed; a second one stays and leads to the 404 below.
    QString rest = QString::fromUtf8(path.mid(m_prefix.size()));
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // The redirects stand before the authorization check and are answered without a code.
    if (m_uninitialisedAtStart && (rest.isEmpty() || rest == QLatin1String("index.html"))) {
        response.setHeader("Location", "/webinterface/init.html");
        response.setStatus(303, "Moved temporarily");
        return;
    }
    if (!m_uninitialisedAtStart && rest == QLatin1String("init.html")) {
        response.setHeader("Location", "/webinterface/");
        response.setStatus(303, "Moved temporarily");
        return;
    }
    if (rest.isEmpty())
        rest = QStringLiteral("index.html");
    if (requiresAuthorization() && !isAuthorized(request)) {
        response.setHeader("WWW-Authenticate", "Basic realm=\"Daily Password\"");
        serverresponses::sendStatus(response, 401,
                                    QStringLiteral("Access denied. Ask your Orvanta partner for the daily password."),
                                    QString(), true);
        return;
    }
    // The tab rule below looks at the name under "tabs/", so the path is
    // cleaned first: "x/../tabs/control.html" must meet it like the plain
    // form, and nothing outside the pages' folder is reachable at all.
    const QString cleaned = QDir::cleanPath(rest);
    // "../crossdomain.xml" keeps its dots when cleaned, "js/.." shrinks to "." and "//x" still
    // starts with a slash; none of them names a page.
    if (cleaned.startsWith(QLatin1String("..")) || cleaned.startsWith(QLatin1Char('/'))
        || cleaned == QLatin1String(".")) {
        serverresponses::sendStatus(response, 404, QStringLiteral("File not found"), QString(), true);
        return;
    }
    const QString resource = QStringLiteral(":/webinterface/%1").arg(cleaned);
    QFile file(resource);
    // isFile() turns away folders such as "tabs", which exist as resources too.
    if (!QFileInfo(resource).isFile() || !file.open(QIODevice::ReadOnly)) {
        serverresponses::sendStatus(response, 404, QStringLiteral("File not found"), QString(), true);
        return;
    }
    // Comes after the look-up, so a tab that does not exist gives 404 and not 403. mid(5) takes
    // off "tabs/".
    if (cleaned.startsWith(QLatin1String("tabs/")) && isTabForbidden(request, cleaned.mid(5))) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return;
    }
    response.setHeader("Content-Type", m_mimeDatabase.mimeTypeForFile(resource).name().toUtf8());
    QByteArray content = file.readAll();
    // Runs over the bytes of each served file, images and fonts included; a file without
    // placeholders goes out unchanged.
    content.replace("$OS$", kOs).replace("$PLAYERVERSION$", kPlayerVersion).replace("$PLAYERTYPE$", kPlayerType);
    response.write(content, true);
}

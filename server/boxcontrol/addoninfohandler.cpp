/*
 * Answers questions about installed addons by listing two folders afresh for each request, so a
 * newly added or removed addon shows at once. The path after the prefix is split into tool, verb
 * and name and checked in that order; the first piece that does not fit ends the request with
 * status 400. The headers against caching are set before any of this and so apply to refusals too.
 */
#include "boxcontrol/addoninfohandler.h"

#include "base/paths.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAddonInfoHandler, "server.addoninfohandler")

namespace {

// Files, folders, hidden entries and broken links all count. A folder that does not exist gives an
// empty list, so a tool without addons of its own is no error.
QStringList entries(const std::string &folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

AddonInfoHandler::AddonInfoHandler(const QByteArray &prefix, QObject *parent)
    : RestApiHandler(prefix, parent)
{
}

QStringList AddonInfoHandler::addonNames(const QString &tool)
{
    return entries(paths::getToolAddonsDir(tool.toStdString())) + entries(paths::getCommonAddonsDir());
}

bool AddonInfoHandler::addonExists(const QString &tool, const QString &name)
{
    return addonNames(tool).contains(name, Qt::CaseSensitive);
}

void AddonInfoHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    serverresponses::setNoCacheHeaders(response);
    response.setHeader("Content-Type", "application/json");
    const QString path = QString::fromUtf8(request.getPath());
    const QString start = QString::fromUtf8(prefix());
    QString rest = path;
    // The search starts behind the leading prefix. Normally nothing is found and the prefix is cut
    // off: "/REST/ov/addons/ovPlayer/has/x" leaves "ovPlayer/has/x".
    if (path.indexOf(start, start.size()) < 0) {
        rest = path.mid(start.size());
        qCDebug(lcAddonInfoHandler).noquote() << "PATH: " << rest;
    }
    const QStringList pieces = rest.split(QLatin1Char('/'));
    if (pieces.size() < 2) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Invalid data provided"), QString(), true);
        return;
    }
    const QString &tool = pieces[0];
    if (!tool.startsWith(QLatin1String("ov"))) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Unknown tool provided"), QString(), true);
        return;
    }
    const QString &verb = pieces[1];
    if (verb == QLatin1String("has")) {
        // Only this verb needs a third piece; anything after it is ignored. A path ending in
        // "has/" has an empty name, which matches no entry.
        if (pieces.size() < 3) {
            serverresponses::sendStatus(response, 400, QStringLiteral("addon name missing"), QString(), true);
        } else if (addonExists(tool, pieces[2])) {
            serverresponses::sendStatus(response, 200, QStringLiteral("OK"), QString(), true);
        } else {
            serverresponses::sendStatus(response, 400, QStringLiteral("Unknown addon"), QString(), true);
        }
    } else if (verb == QLatin1String("short") || verb == QLatin1String("detail")) {
        // Both verbs give the same answer, the plain list of names.
        response.setStatus(200, QByteArrayLiteral("OK"));
        const QJsonObject answer{{QStringLiteral("addons"), QJsonArray::fromStringList(addonNames(tool))}};
        response.write(QJsonDocument(answer).toJson(QJsonDocument::Indented), true);
    } else {
        // The adapter strips control characters from the reason; the page
        // escapes it.
        serverresponses::sendStatus(response, 400, QStringLiteral("Unknown verb provided: %1").arg(verb), QString(),
                                    true);
    }
}

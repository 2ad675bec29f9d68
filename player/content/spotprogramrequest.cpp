/*
 * Turns the text fields of a program request into a filled struct. A stop leaves parse() early
 * with only its path set, so params and options count for a start alone; fileName() later cuts off
 * the slash that parse() leaves on such a path.
 */
#include "content/spotprogramrequest.h"

#include <QJsonDocument>
#include <QJsonObject>

SpotProgramRequest SpotProgramRequest::parse(const QString &operation, const QString &path, const QString &params,
                                             const QStringList &options, const QRect &firstScreen)
{
    SpotProgramRequest request;
    if (operation.toLower() == QLatin1String("stop")) {
        request.stop = true;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        // The slash stays in: "/usr/sbin/sshd" becomes "/sshd". Without a slash the whole path is
        // kept.
        request.path = slash < 0 ? path : path.mid(slash);
        return request;
    }
    request.path = path;
    auto option = [&](int index) { return options.value(index).toLower(); };
    if (options.size() > 0)
        request.topMost = option(0) == QLatin1String("true");
    if (options.size() > 1)
        request.keepAlive = option(1) == QLatin1String("true");
    if (options.size() > 2)
        request.fullscreen = option(2) == QLatin1String("fullscreen");
    if (options.size() > 3) {
        // Text that is not a JSON object leaves the geometry null, and a missing or non-numeric
        // member counts as 0.
        const QJsonDocument document = QJsonDocument::fromJson(options.at(3).toUtf8());
        if (document.isObject()) {
            const QJsonObject object = document.object();
            request.geometry = QRect(object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
                                     object.value(QStringLiteral("width")).toInt(),
                                     object.value(QStringLiteral("height")).toInt());
        }
    }
    if (options.size() > 5)
        request.runAsRoot = option(5) == QLatin1String("true");
    // Comes after the JSON geometry, so the screen wins over it; with fewer than three options
    // fullscreen is still true.
    if (request.fullscreen && firstScreen.isValid())
        request.geometry = firstScreen;
    request.arguments = params.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return request;
}

QString SpotProgramRequest::fileName() const
{
    QString name = path;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

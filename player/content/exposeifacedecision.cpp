/*
 * Judges a URL by scheme and host alone: qrc, file and local web pages get fixed answers, and only
 * the remaining http(s) URLs reach the setting.
 */
#include "content/exposeifacedecision.h"

#include "settings/config.h"

#include <QUrl>

namespace {

// Compares the text only, without a name lookup, so other loopback addresses such as ::1 do not
// count.
bool isLocalHost(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("127.0.0.1");
}

} // namespace

ExposeIfaceDecision::ExposeIfaceDecision(QObject *parent)
    : QObject(parent)
{
}

ExposeIfaceDecision::~ExposeIfaceDecision() = default;

bool ExposeIfaceDecision::canExposeInterfaces(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("qrc"))
        return true;
    if (scheme == QLatin1String("file"))
        return parsed.host().isEmpty() || isLocalHost(parsed.host());
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (isLocalHost(parsed.host()))
        return true;
    return Config::instance()->getBool(QStringLiteral("EXPOSE_WEBSITE_INTERFACES"));
}

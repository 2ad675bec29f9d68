#include "content/navigateurldecision.h"

#include <QMutexLocker>
#include <QUrl>

namespace {

// The normalised text parsed as an address; the scheme was dropped, so any
// will do for the parser. A browser reads a backslash in a web address as
// "/", so "evil.net\@example.com" goes to evil.net, where QUrl alone would
// read example.com as its host.
QUrl parsed(const QString &normalized)
{
    QString text = normalized;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl(QStringLiteral("http://") + text);
}

// The authority ends where a browser ends it: at "/", "\\", "?" or "#".
bool hasUserInfo(const QString &normalized)
{
    for (const QChar c : normalized) {
        if (c == QLatin1Char('@'))
            return true;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return false;
    }
    return false;
}

int portOf(const QUrl &url, const QString &original)
{
    const int defaultPort = original.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ? 443 : 80;
    return url.port(defaultPort);
}

// A host-only entry ("example.com", "example.com:8080") admits the URL whose
// parsed host is the entry's (and whose port is the entry's when it names
// one). Comparing text would let "example.com:80@evil.net" pass as
// "example.com".
bool sameHost(const QString &entry, const QString &target, const QString &originalUrl)
{
    const QUrl entryUrl = parsed(entry);
    const QUrl targetUrl = parsed(target);
    if (!entryUrl.isValid() || !targetUrl.isValid() || entryUrl.host().isEmpty())
        return false;
    if (entryUrl.host().compare(targetUrl.host(), Qt::CaseInsensitive) != 0)
        return false;
    return entryUrl.port() == -1 || entryUrl.port() == portOf(targetUrl, originalUrl);
}

} // namespace

NavigateUrlDecision::NavigateUrlDecision(QObject *parent)
    : QObject(parent)
{
}

NavigateUrlDecision::~NavigateUrlDecision() = default;

QString NavigateUrlDecision::normalize(const QString &url)
{
    QString text = url;
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        text.remove(0, 8);
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        text.remove(0, 7);
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

void NavigateUrlDecision::clearWhitelist()
{
    QMutexLocker locker(&m_mutex);
    m_whitelist.clear();
}

void NavigateUrlDecision::addToWhitelist(const QStringList &entries)
{
    QMutexLocker locker(&m_mutex);
    m_whitelist += entries;
}

bool NavigateUrlDecision::canNavigateToUrl(const QString &url)
{
    QMutexLocker locker(&m_mutex);
    if (m_whitelist.isEmpty())
        return true;
    const QString target = normalize(url);
    // User information in front of a host ("example.com:x@evil.net") only
    // disguises the host that is really asked for.
    const bool carriesUserInfo = hasUserInfo(target);
    for (const QString &rawEntry : qAsConst(m_whitelist)) {
        const QString entry = normalize(rawEntry);
        if (entry.startsWith(QLatin1Char('*'))) {
            if (target.contains(entry.mid(1), Qt::CaseInsensitive))
                return true;
            continue;
        }
        if (entry.isEmpty())
            return true;
        if (carriesUserInfo)
            continue;
        if (!entry.contains(QLatin1Char('/'))) {
            if (sameHost(entry, target, url))
                return true;
            continue;
        }
        if (target.startsWith(entry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

#include "content/navigateurldecision.h"

#include <QMutexLocker>

namespace {

bool startsAtBoundary(const QString &url, int position)
{
    if (position >= url.size())
        return true;
    const QChar next = url.at(position);
    return next == QLatin1Char('/') || next == QLatin1Char(':') || next == QLatin1Char('?') || next == QLatin1Char('#');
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
    for (const QString &rawEntry : qAsConst(m_whitelist)) {
        const QString entry = normalize(rawEntry);
        if (entry.startsWith(QLatin1Char('*'))) {
            if (target.contains(entry.mid(1), Qt::CaseInsensitive))
                return true;
            continue;
        }
        if (!target.startsWith(entry, Qt::CaseInsensitive))
            continue;
        const bool hostOnly = !entry.contains(QLatin1Char('/'));
        if (!hostOnly || entry.isEmpty() || startsAtBoundary(target, entry.size()))
            return true;
    }
    return false;
}

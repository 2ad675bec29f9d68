#include "content/spotcookiejar.h"

SpotCookieJar *SpotCookieJar::instance(QObject *parent)
{
    static SpotCookieJar *jar = new SpotCookieJar(parent);
    return jar;
}

SpotCookieJar::SpotCookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{
}

SpotCookieJar::~SpotCookieJar() = default;

bool SpotCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    // The base removes a stored twin through the virtual deleteCookie; that
    // removal is part of this insertion and reports nothing by itself.
    m_inBaseInsert = true;
    const bool stored = QNetworkCookieJar::insertCookie(cookie);
    m_inBaseInsert = false;
    if (stored)
        emit cookieAdded(cookie);
    else
        emit cookieDeleted(cookie);
    return stored;
}

bool SpotCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    if (!deleteCookie(cookie))
        return false;
    return insertCookie(cookie);
}

bool SpotCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    const bool removed = QNetworkCookieJar::deleteCookie(cookie);
    if (removed && !m_inBaseInsert)
        emit cookieDeleted(cookie);
    return removed;
}

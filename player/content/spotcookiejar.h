#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

// The process-wide jar for the login cookies of web spots. It is never given
// to a network access manager: it only collects what the player inserts and
// reports every change, which the web-engine backend copies into the
// engine's cookie store.
//
// insertCookie reports cookieAdded when the cookie was stored and
// cookieDeleted when it was not (an expired cookie amounts to a deletion);
// replacing a stored cookie reports only cookieAdded, since the base's
// internal removal of the old one is not reported. updateCookie reports
// cookieDeleted then cookieAdded. Signals are emitted on the calling (GUI)
// thread.
class SpotCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    // Created on the first call with that parent.
    static SpotCookieJar *instance(QObject *parent = nullptr);

    explicit SpotCookieJar(QObject *parent = nullptr);
    ~SpotCookieJar() override;

    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

signals:
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieUpdated(const QNetworkCookie &cookie);
    void cookieDeleted(const QNetworkCookie &cookie);

private:
    bool m_inBaseInsert = false;
};

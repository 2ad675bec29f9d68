#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The navigation whitelist of one web player item. Entries and URLs are
// compared without their http(s) scheme and trailing "/", ignoring case:
// - an entry with a path is a prefix of the URL; an entry without a path
//   ("example.com", "example.com:8080") admits the URLs whose parsed host is
//   its host (and port, when it names one), so "example.com" admits neither
//   "example.com.evil.net" nor "example.com:80@evil.net";
// - a URL with user information before its host is refused by every entry
//   that names a host (it only disguises the host asked for);
// - an entry starting with "*" is a substring anywhere in the URL, with no
//   boundary ("*tracking", "*.example.com"); "*" and "" admit everything;
// - an empty whitelist admits every URL.
// Slots callable from QML; every operation holds the object's mutex.
class NavigateUrlDecision : public QObject
{
    Q_OBJECT

public:
    explicit NavigateUrlDecision(QObject *parent = nullptr);
    ~NavigateUrlDecision() override;

    // Drops an http:// or https:// prefix (https first) and one trailing "/".
    static QString normalize(const QString &url);

public slots:
    void clearWhitelist();
    void addToWhitelist(const QStringList &entries);
    bool canNavigateToUrl(const QString &url);

private:
    QMutex m_mutex;
    QStringList m_whitelist;
};

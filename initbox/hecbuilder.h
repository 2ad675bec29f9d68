#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class HeadendClient;

Q_DECLARE_LOGGING_CATEGORY(lcHecBuilder)

// The wizard's back end for what its pages ask of the box: the server client
// of an initialisation attempt, the settings the user entered (kept pending
// until the server accepted the box), the host name, the reboot, the
// watchdog's heartbeat, the clipboard and the user password.
class HECBuilder : public QObject
{
    Q_OBJECT

public:
    explicit HECBuilder(QObject *parent = nullptr);

    // A new client for that server and box, without parent: the page's
    // script owns it and destroys it before the next attempt.
    Q_INVOKABLE HeadendClient *buildHEC(const QString &server, bool https, const QString &boxId,
                                        const QString &proxy, const QString &proxyUser,
                                        const QString &proxyPasswd);
    // Applies the pending changes and stores them; false when the settings
    // could not be written.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void setHostname(const QString &boxId);
    Q_INVOKABLE void doReboot();
    Q_INVOKABLE void heartbeatToOverseer();
    // No part of the box takes a user password yet: always false, and the
    // password goes nowhere.
    Q_INVOKABLE bool setPassword(const QString &password);
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // A later value for the same key replaces the earlier one.
    Q_INVOKABLE void setConfigChange(const QString &key, const QVariant &value);

    // The host name a box id gives: "ov-" and the id cut down to what a host
    // name may hold.
    static QString hostnameFor(const QString &boxId);

private:
    QMap<QString, QVariant> m_pendingChanges;
};

/*
 * Probes the session bus for a password manager, logs when its interface is not valid and reports
 * false on every path; the parameter is unnamed, so the password reaches neither the bus nor the
 * log.
 */
#include "bus/userpasswordhelper.h"

#include "bus/overseerclient.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserPasswordHelper, "crypto.userpasswordhelper")

bool UserPasswordHelper::setUserPassword(const QString &)
{
    qCDebug(lcUserPasswordHelper, "Setting user password");
    QDBusInterface manager(watchdogServiceName(), QStringLiteral("/PasswordManager"),
                           QStringLiteral("com.orvanta.PasswordManager"), QDBusConnection::sessionBus());
    // Whatever the bus says, the password goes nowhere.
    if (!manager.isValid())
        qCDebug(lcUserPasswordHelper, "No password manager on the bus");
    return false;
}

/*
 * Gives the setup wizard's pages one object for reaching the server client, the settings and the
 * system. Entered values collect in a map through setConfigChange and reach the configuration when
 * save is called, so an abandoned attempt leaves the configuration unchanged. The other methods
 * work at once and do not touch that map.
 */
#include "initbox/hecbuilder.h"

#include "initbox/initboxconfig.h"

#include "bus/overseerclient.h"
#include "misc/reboot.h"
#include "misc/textutil.h"
#include "netclient/headendclient.h"
#include "netclient/hechelper.h"
#include "settings/settingkeys.h"
#include "system/shellfunctions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QGuiApplication>

Q_LOGGING_CATEGORY(lcHecBuilder, "hecbuilder")
Q_LOGGING_CATEGORY(lcUserPasswordHelper, "crypto.userpasswordhelper")

HECBuilder::HECBuilder(QObject *parent)
    : QObject(parent)
{
}

HeadendClient *HECBuilder::buildHEC(const QString &server, bool https, const QString &boxId, const QString &proxy,
                                    const QString &proxyUser, const QString &proxyPasswd)
{
    // Read from the stored configuration on each call, so a change still pending in the map has no
    // effect on the new client until save has run.
    const bool ignoreSslErrors = InitBoxConfig::instance()->getBool(IGNORE_SSL_ERRORS);
    return HECHelper::buildHEC(server, https, boxId, proxy, proxyUser, proxyPasswd, ignoreSslErrors);
}

bool HECBuilder::save()
{
    InitBoxConfig *config = InitBoxConfig::instance();
    // The map is not emptied, so its entries survive a failed write and a repeated call applies
    // them again.
    for (auto it = m_pendingChanges.cbegin(); it != m_pendingChanges.cend(); ++it)
        config->setLocalValue(it.key(), it.value());
    return config->save();
}

QString HECBuilder::hostnameFor(const QString &boxId)
{
    return QStringLiteral("ov-") + sanitizeHostname(boxId);
}

void HECBuilder::setHostname(const QString &boxId)
{
    const QString name = hostnameFor(boxId);
    qCInfo(lcHecBuilder, "Setting hostname to '%s'.", qUtf8Printable(name));
    // The flag is read from the configuration, so a pending change to it counts here once it has
    // been saved.
    SystemSpecific::setHostname(name, InitBoxConfig::instance()->getBool(UPDATE_HOSTS_TABLE));
}

void HECBuilder::doReboot()
{
    rebootUnlessDelayed();
}

void HECBuilder::heartbeatToOverseer()
{
    OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("ovInitBox"));
}

bool HECBuilder::setPassword(const QString &password)
{
    Q_UNUSED(password)
    qCDebug(lcUserPasswordHelper, "Setting user password");
    QDBusInterface manager(QStringLiteral("com.orvanta.tools.ovOverseer"), QStringLiteral("/PasswordManager"),
                           QStringLiteral("com.orvanta.PasswordManager"), QDBusConnection::sessionBus());
    if (!manager.isValid())
        return false;
    return false;
}

void HECBuilder::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void HECBuilder::setConfigChange(const QString &key, const QVariant &value)
{
    m_pendingChanges.insert(key, value);
}

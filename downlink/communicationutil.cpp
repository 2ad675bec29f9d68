#include "downlink/communicationutil.h"

#include "downlink/downlinkconfig.h"

#include "netclient/headendclient.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QStringList>

Q_LOGGING_CATEGORY(lcCommunicationUtil, "util.communication")

namespace CommunicationUtil {

namespace {

ServerVersion &cachedVersion()
{
    static ServerVersion version;
    return version;
}

} // namespace

QString getServiceUrl()
{
    Config *settings = DownlinkConfig::instance();
    return QString::fromLatin1(headendServiceUrlPattern)
        .arg(settings->getBool(HTTPS) ? QStringLiteral("https") : QStringLiteral("http"), settings->getString(SERVER));
}

ServerVersion getServerVersion(HeadendClient *client)
{
    ServerVersion &cache = cachedVersion();
    if (cache.major == -1 && cache.minor == -1 && client) {
        const QString text = client->getServerVersion();
        if (!text.isEmpty()) {
            int *fields[] = {&cache.major, &cache.minor, &cache.build, &cache.revision};
            const QStringList parts = text.split(QLatin1Char('.'));
            for (int i = 0; i < parts.size() && i < 4; ++i) {
                bool ok = false;
                const int value = parts[i].toInt(&ok);
                if (ok)
                    *fields[i] = value;
            }
        }
    }
    return cache;
}

bool serverVersionAtLeast(HeadendClient *client, const ServerVersion &required)
{
    const ServerVersion v = getServerVersion(client);
    const int have[] = {v.major, v.minor, v.build, v.revision};
    const int want[] = {required.major, required.minor, required.build, required.revision};
    for (int i = 0; i < 4; ++i) {
        if (want[i] < 0)
            return true;
        if (have[i] < 0 || have[i] < want[i])
            return false;
        if (have[i] > want[i])
            return true;
    }
    return true;
}

void resetServerVersionForTesting()
{
    cachedVersion() = ServerVersion();
}

} // namespace CommunicationUtil

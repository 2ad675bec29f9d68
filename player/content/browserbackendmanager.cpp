/*
 * Chooses the browser engine once, in the constructor, and builds its backend on demand. The
 * environment settles which types are available, the setting picks among them, and getBackend
 * creates the object on its first call and returns the same one afterwards.
 */
#include "content/browserbackendmanager.h"

#include "content/webenginebackend.h"
#include "settings/config.h"

namespace {

QString environmentValue(const char *name)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
}

} // namespace

BrowserBackendManager::BrowserBackendManager(QObject *parent)
    : QObject(parent)
{
    const QList<BackendType> available = availableTypes(environmentValue("OV_PLAYER_BROWSER"));
    // The type stays Unknown and the setting is not read, so getBackend returns null.
    if (available.isEmpty())
        return;
    m_type = chooseType(available, Config::instance()->getString(QStringLiteral("BROWSER_BACKEND")).toLower());
}

BrowserBackendManager::~BrowserBackendManager() = default;

BrowserBackendManager *BrowserBackendManager::instance()
{
    // Never deleted, so neither the manager nor its backend is torn down during static
    // destruction.
    static BrowserBackendManager *manager = new BrowserBackendManager;
    return manager;
}

QList<BrowserBackendManager::BackendType> BrowserBackendManager::availableTypes(const QString &browserEnvironment)
{
    if (browserEnvironment == QLatin1String("0"))
        return {};
    return {WebEngine};
}

BrowserBackendManager::BackendType BrowserBackendManager::chooseType(const QList<BackendType> &available,
                                                                     const QString &requestedName)
{
    if (available.isEmpty())
        return Unknown;
    BackendType type = Unknown;
    if (requestedName.compare(QLatin1String("CEF"), Qt::CaseInsensitive) == 0)
        type = CEF;
    else if (requestedName.compare(QLatin1String("WebEngine"), Qt::CaseInsensitive) == 0)
        type = WebEngine;
    else if (requestedName.compare(QLatin1String("WebKit"), Qt::CaseInsensitive) == 0)
        type = WebKit;
    // A setting of "cef" maps to CEF, which is not in the list, so WebEngine is returned. first()
    // needs the check for an empty list above.
    return available.contains(type) ? type : available.first();
}

BrowserBackend *BrowserBackendManager::getBackend()
{
    if (!m_backend && m_type == WebEngine)
        m_backend = new WebEngineBackend(this);
    return m_backend;
}

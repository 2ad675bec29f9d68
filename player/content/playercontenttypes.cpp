#include "content/playercontenttypes.h"

#include "content/browserbackendmanager.h"
#include "content/exposeifacedecision.h"
#include "content/multimediabackendmanager.h"
#include "content/navigateurldecision.h"

#include <QtQml>

void registerPlayerContentTypes()
{
    const char *uri = "com.orvanta.player";
    qmlRegisterType<BrowserBackendManager>(uri, 1, 0, "BrowserBackendManager");
    qmlRegisterType<MultimediaBackendManager>(uri, 1, 0, "MultimediaBackendManager");
    qmlRegisterType<ExposeIfaceDecision>(uri, 1, 0, "ExposeIfaceDecision");
    qmlRegisterType<NavigateUrlDecision>(uri, 1, 0, "NavigateUrlDecision");
}

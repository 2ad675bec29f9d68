#include "content/playercontenttypes.h"

#include "content/browserbackendmanager.h"
#include "content/browserchannel.h"
#include "content/exposeifacedecision.h"
#include "content/flashplayercontroller.h"
#include "content/localfileurl.h"
#include "content/multimediabackendmanager.h"
#include "content/navigateurldecision.h"
#include "content/pdfitem.h"

#include <QtQml>

// Resources of a static library must be registered by name, outside any
// namespace.
static void initPlayerContentResources()
{
    Q_INIT_RESOURCE(playercontent);
}

void registerPlayerContentTypes()
{
    initPlayerContentResources();
    const char *uri = "com.orvanta.player";
    qmlRegisterType<BrowserBackendManager>(uri, 1, 0, "BrowserBackendManager");
    qmlRegisterType<MultimediaBackendManager>(uri, 1, 0, "MultimediaBackendManager");
    qmlRegisterType<BrowserChannel>(uri, 1, 0, "BrowserChannel");
    qmlRegisterUncreatableType<FlashPlayerController>(uri, 1, 0, "FlashPlayerController", QStringLiteral("made by the player"));
    qmlRegisterType<ExposeIfaceDecision>(uri, 1, 0, "ExposeIfaceDecision");
    qmlRegisterType<NavigateUrlDecision>(uri, 1, 0, "NavigateUrlDecision");
    qmlRegisterSingletonType<LocalFileUrl>(uri, 1, 0, "LocalFileUrl",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new LocalFileUrl; });
    qmlRegisterType<PdfItem>("com.orvanta.qml", 1, 0, "PDFItem");
}

/*
 * Makes the content layer's classes known to QML, after the resources of the static library. The
 * kind of registration decides who creates an object: QML creates the plain types, the uncreatable
 * ones reach it only as objects made in C++, and the singleton comes from its factory function.
 * PdfItem alone goes into a module of its own.
 */
#include "content/playercontenttypes.h"

#include "content/browserbackendmanager.h"
#include "content/browserchannel.h"
#include "content/exposeifacedecision.h"
#include "content/flashplayercontroller.h"
#include "content/localfileurl.h"
#include "content/multimediabackendmanager.h"
#include "content/navigateurldecision.h"
#include "content/pdfitem.h"
#include "content/virtualkeyboard.h"
#include "content/virtualkeyboardbutton.h"
#include "content/virtualkeyboardbuttonkey.h"
#include "content/virtualkeyboardlayout.h"

#include <QtQml>

// Resources of a static library must be registered by name, outside any
// namespace.
static void initPlayerContentResources()
{
    // Nothing else refers to the generated resource code, so without these calls the linker may
    // drop it and the files would not be found at run time.
    Q_INIT_RESOURCE(playercontent);
    Q_INIT_RESOURCE(playerfonts);
}

void registerPlayerContentTypes()
{
    initPlayerContentResources();
    const char *uri = "com.orvanta.player";
    qmlRegisterType<BrowserBackendManager>(uri, 1, 0, "BrowserBackendManager");
    qmlRegisterType<MultimediaBackendManager>(uri, 1, 0, "MultimediaBackendManager");
    qmlRegisterType<BrowserChannel>(uri, 1, 0, "BrowserChannel");
    // Registered so that QML knows the type by name; the text is the error a document gets when it
    // tries to create one.
    qmlRegisterUncreatableType<FlashPlayerController>(uri, 1, 0, "FlashPlayerController", QStringLiteral("made by the player"));
    qmlRegisterType<ExposeIfaceDecision>(uri, 1, 0, "ExposeIfaceDecision");
    qmlRegisterType<NavigateUrlDecision>(uri, 1, 0, "NavigateUrlDecision");
    // The engine calls this on first use and then owns the object, so it needs no parent.
    qmlRegisterSingletonType<LocalFileUrl>(uri, 1, 0, "LocalFileUrl",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new LocalFileUrl; });
    qmlRegisterType<PdfItem>("com.orvanta.qml", 1, 0, "PDFItem");
    // The keyboard's objects come from the one keyboard of the process, never from QML.
    const QString madeByKeyboard = QStringLiteral("made by the keyboard");
    qmlRegisterUncreatableType<VirtualKeyboard>(uri, 1, 0, "VirtualKeyboard", madeByKeyboard);
    qmlRegisterUncreatableType<VirtualKeyboardLayout>(uri, 1, 0, "VirtualKeyboardLayout", madeByKeyboard);
    qmlRegisterUncreatableType<VirtualKeyboardButton>(uri, 1, 0, "VirtualKeyboardButton", madeByKeyboard);
    qmlRegisterUncreatableType<VirtualKeyboardButtonKey>(uri, 1, 0, "VirtualKeyboardButtonKey", madeByKeyboard);
}

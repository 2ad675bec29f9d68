/*
 * Prepares the QML engine and starts the main scene on it. initialize() registers the types, sizes
 * the thread pool, keeps the engine in a shared weak pointer and hands over to setupEngine(),
 * which fills in the import paths and the root context and then loads the scene.
 * setContextObject() and engineThread() use the same pointer, so they have an effect only while a
 * kept engine exists. Types and context names must be in place before the load, because the
 * scene's bindings are evaluated during it.
 */
#include "shell/qmlhelper.h"

#include "base/paths.h"
#include "addons/addonmanager.h"
#include "content/browserbackendmanager.h"
#include "content/multimediabackendmanager.h"
#include "content/pepperflashhelper.h"
#include "content/playercontenttypes.h"
#include "content/virtualkeyboard.h"
#include "core/imageplayercontroller.h"
#include "core/pdfplayercontroller.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "core/abstractsplit.h"
#include "core/playercontroller.h"
#include "runtime/logger.h"
#include "runtime/osinfo.h"
#include "shell/downloadinfocontroller.h"
#include "shell/downloadinfoentry.h"
#include "shell/hwsupportplugin.h"
#include "shell/passworddialogcontroller.h"
#include "shell/playercontrol.h"
#include "shell/playerdetails.h"
#include "shell/playerinfo.h"
#include "shell/playerwindow.h"
#include "shell/windowcontroller.h"
#include "shell/windowworker.h"
#include "stores/anmmessage.h"
#include "system/shellfunctions.h"

#include <QDir>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtQml>

Q_LOGGING_CATEGORY(lcQmlHelper, "misc.qmlhelper")

namespace QmlHelper {

namespace {

// Returns a reference so that initialize() can assign through it. The QPointer does not own the
// engine and turns null when the engine is deleted, so later callers find null instead of a
// dangling pointer.
QPointer<QQmlApplicationEngine> &keptEngine()
{
    static QPointer<QQmlApplicationEngine> engine;
    return engine;
}

constexpr const char *playerModule = "com.orvanta.player";

template <class T>
bool registerCreatable(const char *name)
{
    // Registration gives a type id, negative on failure; the comparison makes it a bool that can
    // be chained with &&.
    return qmlRegisterType<T>(playerModule, 1, 0, name) >= 0;
}

// The first addon named "HWSupportPlugin" that is one; the factory keeps only
// those whose library has every function.
QObject *hardwareSupport()
{
    // The cast gives null for a missing addon as well as for one of another class, so the result
    // can be published to QML as it is.
    return qobject_cast<HWSupportPlugin *>(AddonManager::instance()->getAddon(QStringLiteral("HWSupportPlugin")));
}

QString absolute(const QString &path)
{
    // Also removes "." and ".." and the trailing slash: "/opt/app/../framework/qml/" becomes
    // "/opt/framework/qml". The folder need not exist.
    return QDir(path).absolutePath();
}

} // namespace

// The && chain stops at the first failure, leaving the types after it unregistered. The outcome of
// registerPlayerContentTypes() does not enter the result.
bool registerTypes()
{
    static const int anmMessageType = qRegisterMetaType<AnmMessage>("AnmMessage");
    Q_UNUSED(anmMessageType)
    // The content layer registers its own types (players' items, backend
    // managers, decisions, keyboard) in the same module.
    registerPlayerContentTypes();
    // In the order QML has always known them; the window classes join as
    // they are built.
    return registerCreatable<WindowWorker>("WindowWorker")
            && registerCreatable<ImagePlayerController>("ImagePlayerController")
            && registerCreatable<PlayerWindow>("PlayerWindow")
            && qmlRegisterUncreatableType<WindowController>(playerModule, 1, 0, "WindowController",
                                                            QStringLiteral("Use the windowController object")) >= 0
            && registerCreatable<PlayerController>("PlayerController")
            && registerCreatable<PlayerInfo>("PlayerInfo")
            && registerCreatable<DownloadInfoController>("DownloadInfoController")
            && registerCreatable<DownloadInfoEntry>("DownloadInfoEntry")
            && registerCreatable<PasswordDialogController>("PasswordDialogController")
            && registerCreatable<PdfPlayerController>("PDFPlayerController")
            && qmlRegisterUncreatableType<AbstractSplit>(playerModule, 1, 0, "AbstractSplit",
                                                         QStringLiteral("Cannot create AbstractSplit")) >= 0
            && registerCreatable<OsInfo>("OsInfo") && registerCreatable<PlayerConfig>("Config");
}

bool initialize(QQmlApplicationEngine *engine)
{
    // Comes first so that a failed registration leaves the thread pool and the kept engine
    // untouched.
    if (!registerTypes())
        return false;
    // With an ideal count of 4 the pool may run 4 + 8 = 12 threads.
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount() + 8);
    if (engine)
        keptEngine() = engine;
    return setupEngine();
}

// Does nothing, without a message, when no engine is kept, so a name published before initialize()
// is lost. The context does not take ownership: the object must outlive its use in QML. Setting a
// name again replaces its earlier value.
void setContextObject(const char *name, QObject *object)
{
    QQmlApplicationEngine *engine = keptEngine();
    if (engine && engine->rootContext())
        engine->rootContext()->setContextProperty(QString::fromLatin1(name), object);
}

bool setupEngine()
{
    QQmlApplicationEngine *engine = keptEngine();
    if (!engine || !engine->rootContext())
        return false;
    QQmlContext *context = engine->rootContext();

    // The storage folder follows the log name, so processes with different log names get different
    // folders; "ovPlayer" is used when no log name is set.
    engine->setOfflineStoragePath(
        QString::fromStdString(paths::getCacheSubDir(Logger::logName().empty() ? "ovPlayer" : Logger::logName())));
    const QString programDir = SystemSpecific::applicationDirPath();
    // addImportPath() puts each new path at the front, so the search runs in the reverse of the
    // order here: "../framework/qml", then the QTDIR folder if set, then the program folder, then
    // its "qml" folder. Moving a call changes which copy of a module wins.
    engine->addImportPath(absolute(programDir + QStringLiteral("/qml/")));
    engine->addImportPath(absolute(programDir));

    // Objects of layers not in this build yet are published as null, so that
    // the QML sees every name defined.
    context->setContextProperty(QStringLiteral("sysinfo"), OsInfo::instance());
    context->setContextProperty(QStringLiteral("config"), PlayerConfig::instance());
    context->setContextProperty(QStringLiteral("playerinfo"), PlayerInfo::instance());
    // Published as a plain number, like the multimedia backend below: QML gets the value of this
    // moment and does not follow a later change unless the property is set again.
    context->setContextProperty(QStringLiteral("browserbackend"),
                                int(BrowserBackendManager::instance()->getBackendType()));
    context->setContextProperty(QStringLiteral("multimediabackend"),
                                int(MultimediaBackendManager::instance()->getBackendType()));
    context->setContextProperty(QStringLiteral("control"), PlayerControl::instance());
    context->setContextProperty(QStringLiteral("details"), PlayerDetails::instance());
    context->setContextProperty(QStringLiteral("pepperFlashHelper"), PepperFlashHelper::instance());
    context->setContextProperty(QStringLiteral("windowController"), WindowController::instance());
    // The process's one on-screen keyboard, shared by its windows: the
    // default layout first, key presses to the window of the screen clicked.
    VirtualKeyboard *keyboard = VirtualKeyboard::instance();
    keyboard->setLayout(PlayerConfig::instance()->getString(playerkeys::VIRTUAL_KEYBOARD_DEFAULT_LAYOUT));
    // Looks the window up at the time of each call, so windows created after this set-up are found
    // too. It captures nothing and can outlive this function.
    keyboard->setWindowLookup([](int screenNumber) -> QObject * {
        return WindowController::instance()->windowForScreen(screenNumber);
    });
    context->setContextProperty(QStringLiteral("virtualkeyboard"), keyboard);
    context->setContextProperty(QStringLiteral("hwPlugin"), hardwareSupport());

    const QString qtDir = qEnvironmentVariable("QTDIR");
    // Without this check an unset QTDIR would add "/qml/" at the root of the file system.
    if (!qtDir.isEmpty())
        engine->addImportPath(absolute(qtDir + QStringLiteral("/qml/")));
    engine->addImportPath(absolute(programDir + QStringLiteral("/../framework/qml/")));

    qCDebug(lcQmlHelper, "Loading main QML");
    engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    qCDebug(lcQmlHelper, "Done loading main QML");
    return true;
}

QThread *engineThread()
{
    QQmlApplicationEngine *engine = keptEngine();
    // Null again once the engine has been deleted.
    return engine ? engine->thread() : nullptr;
}

} // namespace QmlHelper

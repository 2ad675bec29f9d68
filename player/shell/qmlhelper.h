#pragma once

#include <QLoggingCategory>

class QQmlApplicationEngine;
class QThread;

Q_DECLARE_LOGGING_CATEGORY(lcQmlHelper)

// Makes the player's classes and singletons visible to its QML and loads
// "qrc:/qml/main.qml". GUI thread only, once, before the event loop runs.
namespace QmlHelper {

// Registers the types, raises the global thread pool to the ideal thread
// count plus 8, keeps the engine (a null engine keeps the earlier one) and
// sets it up. False when a registration fails or no engine with a root
// context is held; a main QML that fails to load is not detected.
bool initialize(QQmlApplicationEngine *engine);

// The AnmMessage meta type once per process, then the QML types of
// "com.orvanta.player" 1.0.
bool registerTypes();

// Offline storage, import paths, the root context's properties, then main.qml.
bool setupEngine();

// The thread of the kept engine (the GUI thread); null before initialize().
QThread *engineThread();

// Sets the context property name on the root context of the kept engine;
// the layers that create their objects after set-up (the window controller,
// the bus interfaces) publish them through it as well.
void setContextObject(const char *name, QObject *object);

} // namespace QmlHelper

/*
 * Passes an exit request to the test handler if one is set, and otherwise queues it for the
 * application object. The mutex guards the handler and stays locked while it runs.
 */
#include "downlink/programexit.h"

#include <QCoreApplication>
#include <QMutex>

namespace {

QMutex handlerMutex;
std::function<void(int)> exitHandler;

} // namespace

void requestProgramExit(int code)
{
    {
        QMutexLocker locker(&handlerMutex);
        if (exitHandler) {
            exitHandler(code);
            return;
        }
    }
    // Without an application object there is no event loop to end, and the request is dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void setProgramExitHandlerForTesting(std::function<void(int)> handler)
{
    QMutexLocker locker(&handlerMutex);
    exitHandler = std::move(handler);
}

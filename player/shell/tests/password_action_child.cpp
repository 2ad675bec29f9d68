// Enters today's code into a password dialog controller for the action named
// on the command line (initbox or terminate) inside a running event loop, as
// the player does; the action ends the process through the shutdown handler.
// Exit code 3 when the entry was refused.
#include "base/busaddress.h"
#include "core/playerconfig.h"
#include "runtime/dailyaccesscode.h"
#include "runtime/shutdownhelper.h"
#include "shell/passworddialogcontroller.h"

#include <QCoreApplication>
#include <QDate>
#include <QTimer>

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    ShutdownHelper::instance().setModuleKey("Player");
    ShutdownHelper::instance().start();
    QCoreApplication app(argc, argv);
    PlayerConfig::instance();
    const QString actionName = QCoreApplication::arguments().value(1);
    PasswordDialogController controller;
    controller.setAction(actionName == QLatin1String("terminate") ? PasswordDialogController::Action_terminate
                                                                  : PasswordDialogController::Action_initbox);
    QTimer::singleShot(0, &controller, [&controller] {
        if (!controller.validate(dailyAccessCode(QDate::currentDate())))
            QCoreApplication::exit(3);
    });
    return app.exec();
}

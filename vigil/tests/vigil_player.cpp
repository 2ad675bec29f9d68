// Stands for a running player in the watcher's window tests: owns the
// player's bus name and shows one plain window, whose placement the test
// reads from the window manager. Prints "ready <pid>" once both are done;
// ends when standard input closes.
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "testsupport/fakes/fakepeerloop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {

class PlainWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::darkGray);
    }
};

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QGuiApplication app(argc, argv);
    PlainWindow window;
    window.setTitle(QStringLiteral("Player"));
    window.resize(400, 300);
    window.show();
    if (!DBusUtils::sessionBus().registerService(DBusUtils::toolBusName(QStringLiteral("ovPlayer"))))
        return 1;
    return runFakePeer(app);
}

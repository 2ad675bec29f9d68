// The floor of a commanded switch: a bare Qt Quick window, full screen, that
// shows one of two pictures and swaps them on the player's own bus call
// (PlayNextSpot of com.orvanta.tools.ovPlayer.Control on the player's name),
// so that bench_playerwindow can time the player's switch beside it with the
// same call and the same grabs.
//   bench_bareswitch <first picture> <second picture>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

namespace {

const char *const windowQml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: root
    property bool second: false
    visible: true
    // Placed by hand: Xvfb has no window manager to make it full screen.
    x: 0
    y: 0
    width: Screen.width
    height: Screen.height
    flags: Qt.FramelessWindowHint
    color: "black"
    Image { anchors.fill: parent; source: firstPicture; visible: !root.second }
    Image { anchors.fill: parent; source: secondPicture; visible: root.second }
}
)";

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovPlayer.Control")

public:
    explicit Control(QObject *window) : m_window(window) {}

public slots:
    void PlayNextSpot(int, int) { m_window->setProperty("second", !m_window->property("second").toBool()); }

private:
    QObject *m_window;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (app.arguments().size() != 3) {
        std::fprintf(stderr, "usage: bench_bareswitch <first picture> <second picture>\n");
        return 2;
    }
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("firstPicture"),
                                             QUrl::fromLocalFile(app.arguments().at(1)));
    engine.rootContext()->setContextProperty(QStringLiteral("secondPicture"),
                                             QUrl::fromLocalFile(app.arguments().at(2)));
    engine.loadData(windowQml);
    if (engine.rootObjects().isEmpty())
        return 1;
    Control control(engine.rootObjects().constFirst());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.orvanta.tools.ovPlayer"))) {
        std::fprintf(stderr, "bench_bareswitch: cannot take the player's name on the bus\n");
        return 1;
    }
    return app.exec();
}

#include "bench_bareswitch.moc"

// Stands in for the system's locale service: owns "org.freedesktop.locale1"
// on the test's bus and serves its property Locale (a string list, each
// argument one entry) at "/org/freedesktop/locale1". Prints "ready <pid>"
// once the name is owned; runs until standard input closes.
//
//   fake_locale1 [LANG=de_DE.UTF-8 ...]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

class Locale1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.locale1")
    Q_PROPERTY(QStringList Locale READ locale)

public:
    explicit Locale1(const QStringList &locale)
        : m_locale(locale)
    {
    }
    QStringList locale() const { return m_locale; }

private:
    QStringList m_locale;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Locale1 service(QCoreApplication::arguments().mid(1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/locale1"), &service,
                            QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.locale1")))
        return 1;
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
#include "fake_locale1.moc"

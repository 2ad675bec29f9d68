#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDbusHandler)

class WatchDogInstance;

// The watchdog's bus interface "com.orvanta.tools.ovOverseer" at "/": tool
// requests handed on as signals to the supervision, the two synchronous
// service operations, and the active network device and CPU load. Lives on
// the application object (main thread).
class DBusHandler : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovOverseer")
public:
    explicit DBusHandler(QObject *application);

    // The tool names the two synchronous service operations serve: those of
    // the watched tools and the box's own services, never the bus service
    // and never the watchdog itself.
    static bool isServableName(const QString &toolName);
    // The watched tool names, set by main once the supervision exists.
    static void setWatchedTools(const QStringList &toolNames);

public slots:
    Q_NOREPLY void heartbeat(const QString &toolName);
    // Every tool request below is served only for the box's own programs
    // (callercheck.h): a plain bus client could otherwise stop a tool and
    // keep it down. The asynchronous forms drop a refused request silently.
    Q_NOREPLY void startTool(const QString &toolName, const QDBusMessage &message);
    Q_NOREPLY void stopTool(const QString &toolName, const QDBusMessage &message);
    bool stopToolSync(const QString &toolName, const QDBusMessage &message);
    Q_NOREPLY void restartTool(const QString &toolName, const QDBusMessage &message);
    bool restartToolSync(const QString &toolName, const QDBusMessage &message);
    Q_NOREPLY void inhibitChecking(const QString &toolName, bool inhibit, const QDBusMessage &message);
    bool inhibitCheckingSync(const QString &toolName, bool inhibit, const QDBusMessage &message);
    QString activeNetworkDevice();
    double cpuUsage();

signals:
    void heartbeatReceived(const QString &toolName);
    void startToolReceived(const QString &toolName);
    void stopToolReceived(const QString &toolName);
    void restartToolReceived(const QString &toolName);
    void inhibitCheckingReceived(const QString &toolName, bool inhibit);
};

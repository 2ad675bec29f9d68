#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace ov::test {

// A private bus for one test process: Debian's dbus-daemon with the box's own
// configuration (common/bus/ovbus.conf.in, rendered with the socket path and
// the tools' group) on a unix socket inside the test's box root. The
// constructor exports DBUS_SESSION_BUS_ADDRESS, so the test and every child
// it starts use this bus; the destructor ends the daemon by its pid and
// restores the previous variable.
//
// Qt keeps the first session bus connection of a process for its lifetime:
// create the bus before anything in the process touches the session bus, and
// at most one per test process. The constructor blocks until the daemon
// accepts clients (at most about 10 s). Main thread only.
class PrivateBus
{
public:
    // socketPath defaults to the box's own bus socket, DATA/run/ovbus, so that
    // a program that finds no address in its environment reaches this bus too.
    explicit PrivateBus(const QString &socketPath = {});
    ~PrivateBus();

    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    QString socketPath() const { return m_socketPath; }
    // "unix:path=<socket>", as exported.
    QString address() const { return m_address; }
    QString configFile() const { return m_configFile; }
    qint64 pid() const;

    // The test's environment with DBUS_SESSION_BUS_ADDRESS set to this bus.
    QProcessEnvironment environment() const;

    // The shipped template rendered for socketPath and toolsGroup (a group
    // name or number).
    static QString renderedConfiguration(const QString &socketPath, const QString &toolsGroup);
    // The tools' group as the configuration names it.
    static QString toolsGroupName();

private:
    bool start();

    std::unique_ptr<QProcess> m_daemon;
    QString m_socketPath;
    QString m_address;
    QString m_configFile;
    QString m_error;
    QByteArray m_previousAddress;
    bool m_hadPreviousAddress = false;
    bool m_running = false;
};

} // namespace ov::test

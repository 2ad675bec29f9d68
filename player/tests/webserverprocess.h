#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The box's real web server (ovServer) beside the players of a test, on the
// test's private bus: the way to them over HTTP that a box offers. Its ports
// are free ones, picked once and kept as the server's settings rows.
class WebServerProcess
{
public:
    WebServerProcess();
    ~WebServerProcess();

    // The port rows, again after a test has replaced the settings
    // (PlayerProcess::storeSettings).
    void storeRows();
    // Starts the program and waits until it listens on both its ports.
    bool start(const QProcessEnvironment &environment);
    void stop();
    // The content files' port; the public port carries the REST interface.
    quint16 localPort() const { return m_localPort; }
    quint16 publicPort() const { return m_publicPort; }
    // The status of a GET of path on the public port from loopback (0 when
    // nothing came back).
    int get(const QByteArray &path) const;

private:
    QProcess m_process;
    quint16 m_localPort = 0;
    quint16 m_publicPort = 0;
    QList<QPair<QString, quint16>> m_rows;
};

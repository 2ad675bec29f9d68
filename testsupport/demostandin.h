#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ov::test {

// The demo server the README names: scripts/cms-standin run as a user runs
// it, in a temporary folder of its own, with the demo scenario it writes.
// Unlike ContentServer, a test does not script it: it meets what a box meets.
// stop() ends the script and waits for everything it started; the destructor
// stops it too.
class DemoStandin
{
public:
    DemoStandin() = default;
    ~DemoStandin();
    DemoStandin(const DemoStandin &) = delete;
    DemoStandin &operator=(const DemoStandin &) = delete;

    // Starts the script and waits for its announcement (the SERVER line and
    // the TLS lines, at most 30 s). False, with errorString(), when it did
    // not come.
    bool start();
    // True when the script and every process it started have ended (at most
    // about 15 s).
    bool stop();
    QString errorString() const { return m_error; }

    // The lines it printed at start: "SERVER=<host:port>", the TLS address
    // with its CA file, the scripts/run command for TLS, the folder.
    QList<QByteArray> announced() const { return m_announced; }
    // The value of the setting SERVER that reaches it ("127.0.0.1:<port>").
    QString server() const;
    // The folder with its scenario and its request records.
    QString folder() const { return m_dir.path(); }
    // The request object (the first argument) of every call of operation
    // that the SOAP side decoded, oldest first.
    QList<QJsonObject> decodedCalls(const QString &operation) const;

private:
    QTemporaryDir m_dir;
    QProcess m_script;
    QList<QByteArray> m_announced;
    QString m_error;
};

} // namespace ov::test

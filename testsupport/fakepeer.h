#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace ov::test {

// A fake peer program (a helper of testsupport/fakes) on the test's bus. The
// helper prints "ready <pid>" once it owns its bus name and then one line per
// call it receives; it ends when its standard input closes.
//
// The constructor blocks until the ready line (at most about 10 s); the
// destructor ends the helper. Main thread only.
class FakePeer
{
public:
    FakePeer(const QString &helper, const QStringList &arguments,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    virtual ~FakePeer();
    FakePeer(const FakePeer &) = delete;
    FakePeer &operator=(const FakePeer &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }
    qint64 pid() const;

    // The next received call, after the last one returned here, whose line
    // starts with prefix; empty after timeoutMs. Lines passed over stay in
    // calls().
    QString waitForCall(const QString &prefix, int timeoutMs = 10000);
    // Every call received so far.
    QStringList calls();
    // Ends the helper now (its bus name goes with it).
    void stop();

protected:
    // Writes one line to the helper's standard input (an order for a fake
    // that takes them).
    void sendLine(const QByteArray &line);

private:
    void readLines();

    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    QByteArray m_partial;
    int m_next = 0;
    QString m_error;
    bool m_running = false;
};

} // namespace ov::test

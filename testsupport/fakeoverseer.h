#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace ov::test {

// Runs the fake watchdog (the helper program fake_overseer; a test that uses
// it adds a dependency on that target) on the test's bus and reads what it
// received. Each received call is one line:
//   "<method> <argument>... caller=<pid of the sender>"
// for example "requestWatchProcess 4711 4700 caller=4700".
//
// The constructor blocks until the fake owns the watchdog's bus name (at most
// about 10 s); the destructor ends it. Main thread only.
class FakeOverseer
{
public:
    // What the blocking calls (…Sync, requestWatchProcess) answer.
    enum class Answer { True, False, Error, None };

    explicit FakeOverseer(Answer answer = Answer::True,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~FakeOverseer();

    FakeOverseer(const FakeOverseer &) = delete;
    FakeOverseer &operator=(const FakeOverseer &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }
    qint64 pid() const;

    // The next received call, after the last one returned here, whose line
    // starts with prefix; empty after timeoutMs. Lines passed over stay in
    // calls().
    QString waitForCall(const QString &prefix, int timeoutMs = 10000);

    // Every call received so far.
    QStringList calls();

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

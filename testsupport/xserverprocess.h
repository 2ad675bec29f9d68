#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace ov::test {

// One private X server process (Xvfb, Xorg) on a display number reserved for
// this test process (100-999, see processreservation.h), ready once it has
// reported its number through -displayfd. The server ends with the object.
// Use from the test's main thread.
class XServerProcess
{
public:
    XServerProcess() = default;
    ~XServerProcess();

    XServerProcess(const XServerProcess &) = delete;
    XServerProcess &operator=(const XServerProcess &) = delete;

    // Runs program with ":N -displayfd 1 -nolisten tcp -noreset" and then
    // arguments on a free reserved number; blocks until the server accepts
    // clients, at most about 15 s per number tried. False with errorString()
    // when no number could be taken.
    bool start(const QString &program, const QStringList &arguments);
    void stop();

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    QString errorString() const { return m_error; }
    // ":N"
    QString display() const { return m_display; }

private:
    enum class Outcome { Started, NumberTaken, Failed };
    Outcome startOn(int display, const QString &program, const QStringList &arguments);

    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_error;
};

// Terminates a child process, killing it after 5 s.
void endProcess(QProcess *process);

} // namespace ov::test

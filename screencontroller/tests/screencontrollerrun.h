#pragma once

#include "testsupport/runneroutput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

// The display controller run through screencontroller_testrun on the test's
// bus, with what it logs (standard error, "<level> <category>: <text>") and
// what its machine recorder printed collected line by line. Main thread only.
class ScreenControllerRun
{
public:
    explicit ScreenControllerRun(const QProcessEnvironment &environment);
    ~ScreenControllerRun();

    // Starts it; with waitForName until it owns its bus name (false when it
    // ended before).
    bool start(bool waitForName = true, int timeoutMs = 20000);
    // The exit code once it ended by itself (-1 after a crash or time-out).
    int waitForExit(int timeoutMs = 20000);
    // SIGTERM, then the exit code.
    int stop(int timeoutMs = 10000);
    qint64 pid() const;

    QStringList logLines();
    QStringList machineLines();
    // What else it printed (the force-quit timer's line, a crash's trace).
    QStringList otherLines();
    // Waits until a log line contains part.
    bool waitForLog(const QString &part, int timeoutMs = 20000);
    bool waitForMachine(const QString &line, int timeoutMs = 20000);

    static QString busName();

private:
    void read();
    void printLastLines() const;

    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
    ov::test::RunnerOutput m_output;
};

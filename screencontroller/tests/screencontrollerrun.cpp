/*
 * Runs the controller as a child process and drives it from the outside, through signals, the bus
 * and its output. start creates the process, and the waiting methods then loop in short slices:
 * read what came in, test the condition, check that the child still lives. Collected output is
 * kept in m_output, which read fills and the line getters and waits look into. Before start there
 * is no process, so pid gives 0 and both exit methods give -1.
 */
#include "screencontrollerrun.h"

#include "bus/dbusutils.h"
#include "testsupport/subprocess.h"

#include <QDeadlineTimer>
#include <QtTest>

#include <algorithm>
#include <signal.h>

ScreenControllerRun::ScreenControllerRun(const QProcessEnvironment &environment)
    : m_environment(environment)
{
    // Set after the copy, so these two win over values of the same name passed in by the test; the
    // pattern produces the form in which log lines are collected.
    m_environment.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{category}: %{message}"));
}

ScreenControllerRun::~ScreenControllerRun()
{
    // A failed check is explained only by what the program said until then.
    if (m_process && QTest::currentTestFailed()) {
        // Fetches what is still in the pipes, since printLastLines only shows lines already
        // collected.
        read();
        printLastLines();
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

QString ScreenControllerRun::busName()
{
    return DBusUtils::toolBusName(QStringLiteral("ovScreenController"));
}

bool ScreenControllerRun::start(bool waitForName, int timeoutMs)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    m_process->start(ov::test::helperPath(QStringLiteral("screencontroller_testrun")), QStringList{});
    if (!m_process->waitForStarted())
        return false;
    if (!waitForName)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        read();
        // The name alone is not enough: the process id must match too, so another owner of the
        // same name is not taken for this child.
        if (DBusUtils::isServiceRegistered(busName()) && DBusUtils::servicePid(busName()) == m_process->processId())
            return true;
        if (m_process->state() != QProcess::Running)
            return false;
        // Sleeps at most 50 ms and lets QProcess notice output or an end without a running event
        // loop.
        m_process->waitForReadyRead(50);
    }
    return false;
}

int ScreenControllerRun::waitForExit(int timeoutMs)
{
    if (!m_process)
        return -1;
    // waitForFinished also returns false for a process that had ended before the call; the state
    // tells that case from a time-out.
    if (!m_process->waitForFinished(timeoutMs) && m_process->state() != QProcess::NotRunning)
        return -1;
    read();
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

int ScreenControllerRun::stop(int timeoutMs)
{
    if (!m_process)
        return -1;
    if (m_process->state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        // After a kill the exit is no normal one, so waitForExit below returns -1.
        if (!m_process->waitForFinished(timeoutMs))
            m_process->kill();
    }
    const int code = waitForExit();
    // An unexpected end says why only in the program's last lines.
    if (code != 0)
        printLastLines();
    return code;
}

void ScreenControllerRun::printLastLines() const
{
    // The last 120 lines of each list: with 300 lines it starts at index 180, with fewer than 120
    // at 0.
    for (const QStringList *lines : {&m_output.log(), &m_output.otherOutput()})
        for (int i = std::max(0, int(lines->size()) - 120); i < lines->size(); ++i)
            qInfo("ovScreenController: %s", qUtf8Printable(lines->at(i)));
    qInfo("ovScreenController: %s", m_process->state() == QProcess::NotRunning
                                        ? qPrintable(QStringLiteral("ended, exit code %1").arg(m_process->exitCode()))
                                        : "still running");
}

qint64 ScreenControllerRun::pid() const
{
    return m_process ? m_process->processId() : 0;
}

void ScreenControllerRun::read()
{
    if (m_process)
        m_output.read(*m_process);
}

QStringList ScreenControllerRun::logLines()
{
    read();
    return m_output.log();
}

QStringList ScreenControllerRun::otherLines()
{
    read();
    return m_output.otherOutput();
}

QStringList ScreenControllerRun::machineLines()
{
    read();
    return m_output.machine();
}

bool ScreenControllerRun::waitForLog(const QString &part, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Reading comes before the end is tested, so a line printed just before the exit is still
        // found. The search covers the whole collected log, so an older matching line satisfies it
        // at once.
        read();
        for (const QString &line : m_output.log())
            if (line.contains(part))
                return true;
        if (deadline.hasExpired() || !m_process || m_process->state() == QProcess::NotRunning)
            return false;
        m_process->waitForReadyRead(50);
    }
}

bool ScreenControllerRun::waitForMachine(const QString &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        read();
        // Needs a whole line equal to the given one, unlike waitForLog, which accepts a part.
        if (m_output.machine().contains(line))
            return true;
        if (deadline.hasExpired() || !m_process || m_process->state() == QProcess::NotRunning)
            return false;
        m_process->waitForReadyRead(50);
    }
}

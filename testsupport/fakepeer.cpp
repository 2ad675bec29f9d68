/*
 * Runs a helper program and turns its standard output into a list of lines that tests can search.
 * The constructor takes the ready line off the front; after that waitForCall() and calls() both
 * pull new output in through readLines(). They share m_lines, which keeps every later line, while
 * m_next marks how far waitForCall() has searched.
 */
#include "testsupport/fakepeer.h"

#include "testsupport/subprocess.h"

#include <QDeadlineTimer>

namespace ov::test {

FakePeer::FakePeer(const QString &helper, const QStringList &arguments, const QProcessEnvironment &environment)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(helperPath(helper), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("Couldn't start %1: %2").arg(helper, m_process->errorString());
        return;
    }
    const QDeadlineTimer deadline(10000);
    // One read may bring only part of a line, so this repeats until a whole line is there; all
    // rounds share one deadline.
    while (m_lines.isEmpty() && !deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        readLines();
    }
    if (m_lines.isEmpty() || !m_lines.constFirst().startsWith(QLatin1String("ready "))) {
        m_error = QStringLiteral("%1 did not claim its bus name").arg(helper);
        return;
    }
    // With the ready line gone, m_lines holds only what the helper reported afterwards, and m_next
    // = 0 points at the first such line.
    m_lines.removeFirst();
    m_running = true;
}

FakePeer::~FakePeer()
{
    stop();
}

void FakePeer::stop()
{
    // Lets the destructor run after an explicit stop(), or after a failed start, without doing
    // anything.
    if (m_process->state() == QProcess::NotRunning)
        return;
    // End of input is the helper's signal to quit; it is killed only if it is still there 5 s
    // later.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

qint64 FakePeer::pid() const
{
    return m_process->processId();
}

void FakePeer::readLines()
{
    // An unfinished tail waits for its newline: "a\nb" yields the line "a" and keeps "b" in
    // m_partial.
    m_partial += m_process->readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromLocal8Bit(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

QString FakePeer::waitForCall(const QString &prefix, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        while (m_next < m_lines.size()) {
            // m_next also moves past lines that don't match, so waits must follow the order of
            // arrival: with "A", "B" received, waiting for "B" and then "A" doesn't find "A".
            const QString &line = m_lines.at(m_next++);
            if (line.startsWith(prefix))
                return line;
        }
        // Checked after the search, so lines that have already arrived are found even with a
        // timeout of 0.
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return {};
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QStringList FakePeer::calls()
{
    readLines();
    return m_lines;
}

void FakePeer::sendLine(const QByteArray &line)
{
    if (m_process->state() == QProcess::Running) {
        m_process->write(line + '\n');
        m_process->waitForBytesWritten(5000);
    }
}

} // namespace ov::test

#include "testsupport/xserverprocess.h"

#include "testsupport/processreservation.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace ov::test {

namespace {

constexpr int startTimeoutMs = 15000;

} // namespace

void endProcess(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

XServerProcess::~XServerProcess()
{
    stop();
}

void XServerProcess::stop()
{
    endProcess(m_process.get());
}

bool XServerProcess::start(const QString &program, const QStringList &arguments)
{
    // Each server gets a display number of its own, reserved against every
    // other test process, rather than the first free one: a number that
    // servers take one after another is where an ending server removes the
    // socket file of the next one (see startOn). The numbers lie above those
    // a machine's own servers use.
    constexpr int first = 100;
    constexpr int count = 900;
    const int begin = int(QRandomGenerator::global()->bounded(count));
    int tries = 0;
    for (int i = 0; i < count && tries < 10; ++i) {
        const int display = first + (begin + i) % count;
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))
            || !reserveForThisProcess("display-" + QByteArray::number(display)))
            continue;
        ++tries;
        const Outcome outcome = startOn(display, program, arguments);
        if (outcome == Outcome::Started)
            return true;
        stop();
        // Another server (not one of ours) may hold it: the next number.
        if (outcome == Outcome::Failed)
            return false;
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("No free display number for %1").arg(program);
    return false;
}

XServerProcess::Outcome XServerProcess::startOn(int display, const QString &program, const QStringList &arguments)
{
    const QString name = QFileInfo(program).fileName();
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The server's own chatter on standard error is of no interest.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // No reset when the last client leaves: a server whose socket file was
    // removed (an ending server on the same number unlinks it after its
    // successor has made it) re-creates that listener at the reset and keeps
    // the closed descriptor in its poll set, so the next client, accepted on
    // that descriptor, waits for its set-up answer for ever.
    const QStringList fixed{
        QStringLiteral(":%1").arg(display), QStringLiteral("-displayfd"), QStringLiteral("1"),
        QStringLiteral("-nolisten"),        QStringLiteral("tcp"),        QStringLiteral("-noreset")};
    m_process->start(program, fixed + arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("Couldn't start %1: %2").arg(name, m_process->errorString());
        return Outcome::Failed;
    }
    // The server writes the display number once it accepts connections.
    QByteArray number;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!number.endsWith('\n')) {
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("%1 ended before it took display :%2").arg(name).arg(display);
            return Outcome::NumberTaken;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("%1 did not report its display").arg(name);
            return Outcome::Failed;
        }
        m_process->waitForReadyRead(100);
        number += m_process->readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return Outcome::Started;
}

} // namespace ov::test

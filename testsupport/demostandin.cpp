/*
 * Runs a shell script as a child process, keeps the lines it announces and later ends it with all
 * its descendants. start() has to succeed before server() has an address to give. decodedCalls()
 * reads the log in the temporary folder and leaves the parsing to ContentServer.
 */
#include "testsupport/demostandin.h"

#include "testsupport/contentserver.h"
#include "testsupport/processtree.h"

#include <QFile>
#include <QTest>

namespace ov::test {

namespace {

// The process and everything it started, and they started.
QList<qint64> processTree(qint64 pid)
{
    // The list grows while the loop walks it, so children are searched for children in turn; the
    // index stays valid where an iterator would not.
    QList<qint64> all{pid};
    for (int i = 0; i < all.size(); ++i)
        all += childProcesses(all.at(i));
    return all;
}

} // namespace

DemoStandin::~DemoStandin()
{
    if (m_script.state() != QProcess::NotRunning && !stop())
        m_script.kill();
    m_script.waitForFinished(5000);
}

bool DemoStandin::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no folder for the stand-in");
        return false;
    }
    m_script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_script.start(QStringLiteral("bash"), {QStringLiteral(OV_CMS_STANDIN_SCRIPT), m_dir.path()});
    if (!m_script.waitForStarted()) {
        m_error = QStringLiteral("scripts/cms-standin did not start: ") + m_script.errorString();
        return false;
    }
    // Output arrives in pieces, so it is gathered until four lines are complete or the script has
    // ended, whichever comes first.
    QByteArray printed;
    // What came is judged below.
    (void)QTest::qWaitFor(
        [&] {
            printed += m_script.readAllStandardOutput();
            return printed.count('\n') >= 4 || m_script.state() != QProcess::Running;
        },
        30000);
    m_announced = printed.split('\n');
    if (m_announced.size() < 4 || !m_announced.at(0).startsWith("SERVER=")) {
        m_error = QStringLiteral("scripts/cms-standin announced: ") + QString::fromUtf8(printed);
        return false;
    }
    return true;
}

bool DemoStandin::stop()
{
    if (m_script.state() == QProcess::NotRunning)
        return true;
    // The tree is recorded before the script ends: afterwards its children get another parent and
    // could no longer be found from its pid.
    const QList<qint64> serving = processTree(m_script.processId());
    m_script.terminate();
    if (!m_script.waitForFinished(15000))
        return false;
    return QTest::qWaitFor(
        [&] {
            for (qint64 pid : serving) {
                if (processAlive(pid))
                    return false;
            }
            return true;
        },
        15000);
}

QString DemoStandin::server() const
{
    return m_announced.isEmpty() ? QString() : QString::fromLatin1(m_announced.at(0).mid(7));
}

QList<QJsonObject> DemoStandin::decodedCalls(const QString &operation) const
{
    QFile decoded(m_dir.filePath(QStringLiteral("decoded.log")));
    if (!decoded.open(QIODevice::ReadOnly))
        return {};
    return ContentServer::decodedCallsIn(decoded.readAll(), operation);
}

} // namespace ov::test

/*
 * Runs the program named by OV_SERVER_PROGRAM as a child process on ports chosen in the
 * constructor. start() stores the port rows before launching, so that the server can find them,
 * then polls until both ports accept connections; get() needs that to have succeeded. The
 * destructor stops the process.
 */
#include "webserverprocess.h"

#include "core/playerconfig.h"
#include "testsupport/freeport.h"
#include "testsupport/rawhttp.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>

namespace {

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

} // namespace

WebServerProcess::WebServerProcess()
    : m_localPort(ov::test::freeTcpPort()), m_publicPort(ov::test::freeTcpPort())
{
    // The websocket port is kept in the rows alone; start() does not wait for it.
    m_rows = {{QStringLiteral("LOCAL_PORT"), m_localPort},
              {QStringLiteral("PUBLIC_PORT"), m_publicPort},
              {QStringLiteral("WEBSOCKET_PORT"), ov::test::freeTcpPort()}};
}

WebServerProcess::~WebServerProcess()
{
    stop();
}

void WebServerProcess::storeRows()
{
    PlayerConfig writer;
    for (const auto &row : qAsConst(m_rows))
        QVERIFY(writer.updateDbSetting(row.first, QString::number(row.second), QStringLiteral("Server")));
}

bool WebServerProcess::start(const QProcessEnvironment &environment)
{
    storeRows();
    QProcessEnvironment env = environment;
    // A box initialised here must never reboot the machine.
    env.insert(QStringLiteral("OV_NO_REBOOT"), QStringLiteral("1"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(qEnvironmentVariable("OV_SERVER_PROGRAM"), QStringList());
    if (!m_process.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(30000);
    // Each failed probe may take up to 500 ms. A server that exits early ends the wait at once
    // instead of using up the 30 s.
    while (!listening(m_localPort) || !listening(m_publicPort)) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

void WebServerProcess::stop()
{
    // Makes a stop before any start, or a second one from the destructor, do nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int WebServerProcess::get(const QByteArray &path) const
{
    return ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, QByteArrayLiteral("GET"), path).status;
}

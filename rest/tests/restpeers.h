/*
 * Runs two helper HTTP servers as child processes for the API tests, each on a loopback port found
 * at start. One answers from a scenario file that the test writes and logs requests to a second
 * file; the other checks requests against a REST description. Use an address only after start()
 * has returned true, since the port is 0 or unconfirmed before that. The destructors end the
 * processes, so a peer must outlive the requests sent to it.
 */
#ifndef REST_TESTS_RESTPEERS_H
#define REST_TESTS_RESTPEERS_H

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The scripted peer (Python's http.server and MIME parser) on 127.0.0.1; it records every request
// and answers from a scenario.
class ScriptedPeer
{
public:
    bool start()
    {
        // The kernel ends the peer with this test process, however it ends.
        m_process.setProgram(QStringLiteral("setpriv"));
        // setpriv sets the death signal and then becomes the Python process, so m_process is the
        // server itself and kill() reaches it.
        m_process.setArguments({QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("/usr/bin/python3"),
                                QStringLiteral(OV_REST_PEER), m_dir.path()});
        // The default scenario is on disk before the server runs; a test that sets none gets it.
        setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QString()}});
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return false;
        // The first line the peer prints is its port; text that is no number gives 0, which counts
        // as a failed start.
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0;
    }
    ~ScriptedPeer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    void setScenario(const QJsonObject &scenario)
    {
        // Truncating replaces the old scenario entirely, and f is closed on return, so the text is
        // written out before the test sends its next request.
        QFile f(m_dir.filePath(QStringLiteral("scenario.json")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(scenario).toJson());
    }
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile f(m_dir.filePath(QStringLiteral("requests.jsonl")));
        if (f.open(QIODevice::ReadOnly)) {
            // Each line holds one JSON object; the empty piece after a final newline is skipped.
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }
    QJsonObject last() const
    {
        const QList<QJsonObject> all = requests();
        return all.isEmpty() ? QJsonObject() : all.last();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// Prism mocking the project's REST description, validating every request against it.
class PrismPeer
{
public:
    bool start()
    {
        // The port is free when probed, but another test may take it before
        // Prism binds it; only Prism's own line says that it listens there.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Listening without a port number lets the system pick a free one; the probe must
            // close before Prism can bind it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                return false;
            m_port = probe.serverPort();
            probe.close();
            m_output.clear();
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("setpriv"),
                            {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral(OV_PRISM),
                             QStringLiteral("mock"), QStringLiteral(OV_REST_API), QStringLiteral("-h"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port)});
            if (!m_process.waitForStarted())
                return false;
            const QByteArray listening = "Prism is listening on http://127.0.0.1:" + QByteArray::number(m_port);
            QElapsedTimer clock;
            clock.start();
            // Output is gathered in m_output, so a line split over two reads is still found. If
            // Prism exits early, as when the port is taken, the wait ends before its 30 seconds
            // and the next attempt starts.
            while (clock.elapsed() < 30000 && m_process.state() == QProcess::Running) {
                m_process.waitForReadyRead(100);
                m_output += m_process.readAll();
                if (m_output.contains(listening))
                    return true;
            }
            m_process.kill();
            m_process.waitForFinished();
            m_output += m_process.readAll();
        }
        return false;
    }
    ~PrismPeer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString basePath() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QByteArray output() { return m_output + m_process.readAll(); }

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

#endif

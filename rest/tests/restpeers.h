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
        m_process.setArguments({QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("/usr/bin/python3"),
                                QStringLiteral(OV_REST_PEER), m_dir.path()});
        setScenario(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QString()}});
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return false;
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
        QFile f(m_dir.filePath(QStringLiteral("scenario.json")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(scenario).toJson());
    }
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile f(m_dir.filePath(QStringLiteral("requests.jsonl")));
        if (f.open(QIODevice::ReadOnly)) {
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
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        m_port = probe.serverPort();
        probe.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("setpriv"), {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"),
                                                    QStringLiteral(OV_PRISM), QStringLiteral("mock"), QStringLiteral(OV_REST_API),
                                                    QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                                    QStringLiteral("-p"), QString::number(m_port)});
        if (!m_process.waitForStarted())
            return false;
        for (int i = 0; i < 600; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(50))
                return true;
            QTest::qWait(50);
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
    QByteArray output() { return m_process.readAll(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

#endif

#pragma once

#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/subprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

// A service of the box whose process the test holds: a record in the service
// manager's folder naming the helper vigil_service, and, while running, the
// helper started here and entered as the service's run state, so the
// watcher finds it as the service manager would while the test still talks
// to it on its standard input.
class ServiceProcess
{
public:
    explicit ServiceProcess(const QString &name)
        : m_name(name)
    {
        const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
        services.ensureFolder();
        servicemanager::ServiceRecord record;
        record.name = name.toStdString();
        record.displayName = record.name;
        record.commandLine = {ov::test::helperPath(QStringLiteral("vigil_service")).toStdString(), "--detached"};
        services.write(record);
    }

    ~ServiceProcess() { stop(); }

    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    QString name() const { return m_name; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    // Starts the helper and records it as the service's process.
    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->start(ov::test::helperPath(QStringLiteral("vigil_service")), QStringList());
        if (!m_process->waitForStarted(10000) || !readAnswer().startsWith("ready"))
            return false;
        servicemanager::RunState state;
        state.pid = static_cast<pid_t>(m_process->processId());
        state.startTime = procfs::processStartTime(state.pid);
        return store().writeRunState(m_name.toStdString(), state);
    }

    // Sends one command and returns the helper's answer line.
    QByteArray command(const QByteArray &line)
    {
        if (!m_process)
            return QByteArray();
        m_process->write(line + '\n');
        m_process->waitForBytesWritten(10000);
        return readAnswer();
    }

    // Ends the helper; the service counts as stopped at once.
    void stop()
    {
        if (!m_process)
            return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(10000))
            m_process->kill();
        m_process->waitForFinished(10000);
        m_process.reset();
    }

private:
    static servicemanager::ServiceStore store()
    {
        return servicemanager::ServiceStore(ServiceHandlingSCM::recordFolder().toStdString());
    }

    QByteArray readAnswer()
    {
        while (!m_process->canReadLine()) {
            if (!m_process->waitForReadyRead(10000))
                return QByteArray();
        }
        return m_process->readLine().trimmed();
    }

    QString m_name;
    std::unique_ptr<QProcess> m_process;
};

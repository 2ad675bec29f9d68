#pragma once

#include "services/servicehandlingscm.h"

#include <QObject>
#include <QString>

// One service of the box, described once and controlled through its own
// ServiceHandlingSCM. Blocking and thread rules as there.
class ServiceInstance : public QObject
{
    Q_OBJECT
public:
    ServiceInstance(QObject *parent, const QString &name, const QString &displayName, const QString &version,
                    int inUserSession, const QString &path, bool dependsOnBus);

    QString name() const { return m_name; }
    QString displayName() const { return m_displayName; }
    QString path() const { return m_path; }

    bool install(bool useLauncher);
    bool update();
    bool remove();
    bool exists() const;
    bool start();
    bool stop();
    bool activate();
    bool deactivate();
    bool isActivated() const;
    bool isRunning() const;
    // Restarts a running service; starts one that does not run.
    bool restart();
    int status() const;

private:
    ServiceHandlingSCM *m_handling;
    QString m_name;
    QString m_displayName;
    QString m_version;
    QString m_path;
    bool m_dependsOnBus;
};

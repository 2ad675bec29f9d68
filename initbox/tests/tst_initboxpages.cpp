#include "initboxtestenv.h"

#include "initbox/initboxconfig.h"
#include "initbox/initboxmain.h"
#include "initbox/shutdowndetector.h"

#include "testsupport/contentserver.h"
#include "testsupport/recordingmachinecontrol.h"

#include "misc/hostinfo.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// The wizard's window and pages in-process on an X server of their own, over
// a real settings database, with the machine recorded and a scripted content
// server on loopback. The QML side asks "fixture" for what it needs.
class PagesFixture : public QObject
{
    Q_OBJECT

public:
    PagesFixture() = default;

    Q_INVOKABLE void setBoxId(const QString &boxId)
    {
        InitBoxConfig::instance()->setLocalValue(QStringLiteral("BOXID"), boxId);
    }
    Q_INVOKABLE void setRunAfterInstall(bool runAfterInstall)
    {
        m_engine->rootContext()->setContextProperty(QStringLiteral("runAfterInstall"), runAfterInstall);
    }
    Q_INVOKABLE void triggerShutdown() { m_detector->shutdownRequested(nullptr); }
    Q_INVOKABLE void resetShutdown() { m_detector->setShutdownDetected(false); }
    Q_INVOKABLE QStringList machineCalls() { return m_machine->recorded(); }
    Q_INVOKABLE void clearMachineCalls() { m_machine->calls.clear(); }
    Q_INVOKABLE QString rotation(int degrees) const
    {
        return QStringLiteral("rotate %1 screen %2").arg(qEnvironmentVariable("DISPLAY")).arg(degrees);
    }
    Q_INVOKABLE void storeOrientation(int degrees)
    {
        InitBoxConfig::instance()->setValue(QStringLiteral("ScreenController"), QStringLiteral("ORIENTATION"),
                                            degrees);
        InitBoxConfig::instance()->save();
    }
    Q_INVOKABLE QString row(const QString &module, const QString &key) const
    {
        return InitBoxTestEnv::settingRow(module, key);
    }
    Q_INVOKABLE bool environmentRunning() const { return m_env.isRunning(); }

public slots:
    void applicationAvailable()
    {
        m_machine = std::make_unique<RecordingMachineControl>();
        InitBoxConfig::instance();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_engine = engine;
        registerInitBoxTypes();
        m_detector = new Shutdowndetector(this);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("fixture"), this);
        context->setContextProperty(QStringLiteral("runAfterInstall"), true);
        context->setContextProperty(QStringLiteral("config"), InitBoxConfig::instance());
        context->setContextProperty(QStringLiteral("macAddress"), getMacAddress());
        context->setContextProperty(QStringLiteral("version"), QStringLiteral("11.3.2"));
        context->setContextProperty(QStringLiteral("shutdowndetector"), m_detector);
        context->setContextProperty(QStringLiteral("systemCanChangePw"), QVariant::fromValue<QObject *>(nullptr));
        context->setContextProperty(QStringLiteral("heartbeatInterval"), 600000);
        context->setContextProperty(QStringLiteral("timerScale"), 0.02);
    }
    void cleanupTestCase() { m_machine.reset(); }

private:
    InitBoxTestEnv m_env;
    std::unique_ptr<RecordingMachineControl> m_machine;
    QQmlEngine *m_engine = nullptr;
    Shutdowndetector *m_detector = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_initboxpages, PagesFixture)
#include "tst_initboxpages.moc"

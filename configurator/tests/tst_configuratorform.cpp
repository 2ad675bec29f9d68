/*
 * Prepares the data and types that the QML tests of the form work with. Qt Quick Test calls
 * applicationAvailable() first, which builds the database and keeps the outcome.
 * qmlEngineAvailable() then registers the types and hands the tests this object and that outcome,
 * and cleanupTestCase() deletes the database at the end.
 */
#include "settingsfixture.h"

#include "configurator/configuratorcontroller.h"
#include "configurator/settingsentry.h"

#include "testsupport/boxroot.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The window's form over a settings database of the fixture; the QML side
// reads stored rows back through "fixture".
class FormFixture : public QObject
{
    Q_OBJECT

public:
    FormFixture() { ov::test::boxRoot(); }

    Q_INVOKABLE QString row(const QString &module, const QString &key) const
    {
        return settingsfixture::row(module, key);
    }

public slots:
    void applicationAvailable() { m_created = settingsfixture::create(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        qmlRegisterType<ConfiguratorController>("com.orvanta.player", 1, 0, "ConfiguratorController");
        qmlRegisterUncreatableType<SettingsEntry>("com.orvanta.player", 1, 0, "SettingsEntry",
                                                  QStringLiteral("Entries come from the controller"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), this);
        // applicationAvailable() cannot report a failure itself, so the QML side gets the result
        // to check.
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureCreated"), m_created);
    }
    void cleanupTestCase() { settingsfixture::remove(); }

private:
    bool m_created = false;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_configuratorform, FormFixture)
#include "tst_configuratorform.moc"

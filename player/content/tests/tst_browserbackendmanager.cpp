/*
 * Checks which browser backend the manager picks from the BROWSER_BACKEND setting and the
 * OV_PLAYER_BROWSER variable. Each row gives both inputs and the expected type; the test puts them
 * in place, makes a new manager and compares the type and the object it returns.
 */
#include "content/browserbackendmanager.h"
#include "content/webenginebackend.h"
#include "testconfig.h"
#include "testsupport/testmain.h"

#include <QtTest>

class tst_BrowserBackendManager : public QObject
{
    Q_OBJECT

private slots:
    void backendType_data()
    {
        QTest::addColumn<QString>("environment"); // null: OV_PLAYER_BROWSER unset
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("type");

        // The rows up to "empty-name" vary the setting alone: whatever it names, the expected type
        // is WebEngine.
        QTest::newRow("default") << QString() << QStringLiteral("Webengine") << int(BrowserBackendManager::WebEngine);
        QTest::newRow("webkit-in-capitals-falls-back") << QString() << QStringLiteral("WEBKIT")
                                                       << int(BrowserBackendManager::WebEngine);
        QTest::newRow("cef-falls-back") << QString() << QStringLiteral("cef") << int(BrowserBackendManager::WebEngine);
        QTest::newRow("unknown-name") << QString() << QStringLiteral("gecko") << int(BrowserBackendManager::WebEngine);
        QTest::newRow("empty-name") << QString() << QString() << int(BrowserBackendManager::WebEngine);
        QTest::newRow("environment-1") << QStringLiteral("1") << QStringLiteral("WebEngine")
                                       << int(BrowserBackendManager::WebEngine);
        QTest::newRow("environment-empty-counts-as-on") << QStringLiteral("") << QStringLiteral("WebEngine")
                                                        << int(BrowserBackendManager::WebEngine);
        // The one row without a backend: "0" gives Unknown and a null pointer, even though the
        // setting names a valid one.
        QTest::newRow("environment-0-wins") << QStringLiteral("0") << QStringLiteral("WebEngine")
                                            << int(BrowserBackendManager::Unknown);
    }

    void backendType()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(int, type);
        // isNull() and not isEmpty(), since a variable that is unset and one that is set to no
        // text are different cases.
        if (environment.isNull())
            qunsetenv("OV_PLAYER_BROWSER");
        else
            qputenv("OV_PLAYER_BROWSER", environment.toUtf8());
        setPlayerSetting(QStringLiteral("BROWSER_BACKEND"), setting);

        BrowserBackendManager manager;
        QCOMPARE(int(manager.getBackendType()), type);
        BrowserBackend *backend = manager.getBackend();
        if (type == BrowserBackendManager::WebEngine) {
            QVERIFY(qobject_cast<WebEngineBackend *>(backend));
            // A second call has to return the same object, and asking for it must not initialise
            // it.
            QCOMPARE(manager.getBackend(), backend);
            QVERIFY(!backend->isInitialized());
            QVERIFY(backend->applicationArguments().isEmpty());
            QCOMPARE(backend->name(), QStringLiteral("WebEngine"));
        } else {
            QVERIFY(!backend);
        }
        // A failed check returns before this line, but each row sets or unsets the variable
        // itself, so the next row is not affected.
        qunsetenv("OV_PLAYER_BROWSER");
    }
};

OV_TEST_MAIN(tst_BrowserBackendManager)
#include "tst_browserbackendmanager.moc"

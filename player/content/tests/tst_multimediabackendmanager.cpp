/*
 * Checks how a multimedia backend is picked from an environment value, the QML modules on an
 * import path and a setting, and what object the manager then hands out. The choice rows feed the
 * static availableTypes and chooseType with a throwaway import path, so each row names the modules
 * that are to be found there. The backendObjects rows build a real manager instead, which reads
 * OV_PLAYER_MULTIMEDIA from the process, so they must set and clear that variable around it.
 */
#include "content/multimediabackend.h"
#include "content/multimediabackendmanager.h"
#include "content/qtavbackend.h"
#include "content/qtbackend.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Manager = MultimediaBackendManager;

class tst_MultimediaBackendManager : public QObject
{
    Q_OBJECT

private:
    // An import path holding the qmldir files of the named modules.
    QString importPathWith(const QStringList &modules)
    {
        // QTemporaryDir deletes its directory when it is destroyed. Handing it to m_dirs keeps the
        // path valid after this function returns, until the test object itself goes.
        auto *dir = new QTemporaryDir;
        m_dirs.emplace_back(dir);
        for (const QString &module : modules) {
            // Opening a file does not create its parent directories, so the module's directory has
            // to exist first. With an empty list the loop does nothing and the path of an empty
            // directory is returned, which is what the nothing-installed row needs.
            QDir(dir->path()).mkpath(module);
            QFile qmldir(dir->path() + QLatin1Char('/') + module + QStringLiteral("/qmldir"));
            if (!qmldir.open(QIODevice::WriteOnly))
                return QString();
            qmldir.write("module " + module.toUtf8() + '\n');
        }
        return dir->path();
    }

    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;

private slots:
    void choice_data()
    {
        QTest::addColumn<QString>("environment"); // OV_PLAYER_MULTIMEDIA; null: unset
        QTest::addColumn<QStringList>("modules");  // installed QML modules
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("warning");

        const QStringList debian{QStringLiteral("QtMultimedia")};
        const QStringList all{QStringLiteral("QtAV"), QStringLiteral("QtMultimedia"), QStringLiteral("QtGStreamer")};
        const QString none;
        // The setting is matched without regard to case.
        QTest::newRow("auto-in-capitals") << QString() << debian << QStringLiteral("AUTO") << int(Manager::QtMultimedia) << none;
        QTest::newRow("qtmultimedia") << QString() << debian << QStringLiteral("qtmultimedia") << int(Manager::QtMultimedia) << none;
        QTest::newRow("qtav-missing-falls-back")
            << QString() << debian << QStringLiteral("qtav") << int(Manager::QtMultimedia)
            << QStringLiteral("Multimedia backend 'qtav' is not available, using 'QtMultimedia'");
        // Even with the three other modules installed, libvlc falls back with the same warning as
        // a module that is missing.
        QTest::newRow("libvlc-never-available")
            << QString() << all << QStringLiteral("libvlc") << int(Manager::QtMultimedia)
            << QStringLiteral("Multimedia backend 'libvlc' is not available, using 'QtMultimedia'");
        QTest::newRow("unknown-name") << QString() << debian << QStringLiteral("mplayer") << int(Manager::QtMultimedia)
                                      << QStringLiteral("Unknown multimedia backend 'mplayer', using 'QtMultimedia'");
        QTest::newRow("qtgst-missing-falls-back")
            << QString() << debian << QStringLiteral("qtgst") << int(Manager::QtMultimedia)
            << QStringLiteral("Multimedia backend 'qtgst' is not available, using 'QtMultimedia'");
        QTest::newRow("qtav-installed") << QString() << all << QStringLiteral("qtav") << int(Manager::QtAV) << none;
        QTest::newRow("qtgst-installed") << QString() << all << QStringLiteral("qtgst") << int(Manager::QtGST) << none;
        // A fallback from auto to QtAV is announced too, whereas the next row ends at Unknown
        // without a warning.
        QTest::newRow("only-qtav-installed")
            << QString() << QStringList{QStringLiteral("QtAV")} << QStringLiteral("auto") << int(Manager::QtAV)
            << QStringLiteral("Multimedia backend 'auto' is not available, using 'QtAV'");
        QTest::newRow("nothing-installed") << QString() << QStringList() << QStringLiteral("auto") << int(Manager::Unknown) << none;
        // The value 0 turns multimedia off, although qtav is both installed and asked for. The
        // value 1 in the next row leaves the normal choice in place.
        QTest::newRow("environment-0-wins") << QStringLiteral("0") << all << QStringLiteral("qtav") << int(Manager::Unknown) << none;
        QTest::newRow("environment-1") << QStringLiteral("1") << debian << QStringLiteral("auto") << int(Manager::QtMultimedia) << none;
    }

    void choice()
    {
        QFETCH(QString, environment);
        QFETCH(QStringList, modules);
        QFETCH(QString, setting);
        QFETCH(int, type);
        QFETCH(QString, warning);
        // The expected message must be registered before the call that prints it. QtTest also
        // fails the row if the message does not come, so this checks the warning text as well.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        const QList<Manager::MMBackendType> available =
            Manager::availableTypes(environment, {importPathWith(modules)});
        QCOMPARE(int(Manager::chooseType(available, setting)), type);
    }

    // The manager itself, on this machine's QML modules: Qt Multimedia only.
    void backendObjects_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("hasBackend");
        QTest::newRow("auto") << QStringLiteral("auto") << QString() << true;
        QTest::newRow("environment-0") << QStringLiteral("auto") << QStringLiteral("0") << false;
    }

    void backendObjects()
    {
        QFETCH(QString, setting);
        QFETCH(QString, environment);
        QFETCH(bool, hasBackend);
        // A null string means unset and is kept apart from a set value. The variable must be in
        // place before the manager is built.
        if (environment.isNull())
            qunsetenv("OV_PLAYER_MULTIMEDIA");
        else
            qputenv("OV_PLAYER_MULTIMEDIA", environment.toUtf8());
        Manager manager(setting);
        MultimediaBackend *backend = manager.getBackend();
        // Cleared before the first check, because a failing QCOMPARE returns from the function at
        // once and would leave the value behind for later rows.
        qunsetenv("OV_PLAYER_MULTIMEDIA");
        QCOMPARE(bool(backend), hasBackend);
        if (!backend)
            return;
        QCOMPARE(int(manager.getBackendType()), int(Manager::QtMultimedia));
        QVERIFY(qobject_cast<QtBackend *>(backend));
        // A second call must hand out the same object, not build another one.
        QCOMPARE(manager.getBackend(), backend);
        // The manager returns the backend uninitialised, and the caller has to call initialize().
        QVERIFY(!backend->isInitialized());
        QVERIFY(backend->initialize());
        QVERIFY(backend->isInitialized());
        QCOMPARE(backend->name(), QStringLiteral("QtMultimedia"));
    }

    void qtavBackendName()
    {
        QtAVBackend backend;
        QCOMPARE(backend.name(), QStringLiteral("QtAV"));
    }
};

OV_TEST_MAIN(tst_MultimediaBackendManager)
#include "tst_multimediabackendmanager.moc"

// The guard below every test program: whatever the test started ends with
// it, however it ends, and its home lies below the temporary folder and goes
// with it.
#include "testsupport/testmain.h"

#include "testsupport/processtree.h"
#include "testsupport/subprocess.h"

#include <QDir>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

namespace {

// An empty list counts as ended too, so the caller has to make sure that there is something in it
// before the answer means anything.
bool allEnded(const QList<qint64> &pids)
{
    for (qint64 pid : pids) {
        if (ov::test::processAlive(pid))
            return false;
    }
    return true;
}

} // namespace

class TestTestGuard : public QObject
{
    Q_OBJECT

private slots:
    void testOwnHome()
    {
        const QString home = qEnvironmentVariable("HOME");
        // The slash keeps a sibling out: with /tmp as the temporary folder, /tmpx/home fails, and
        // so does /tmp itself.
        QVERIFY2(home.startsWith(QDir::tempPath() + QLatin1Char('/')), qPrintable(home));
        QVERIFY(QFileInfo(home).isDir());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            QVERIFY2(qEnvironmentVariable(name).startsWith(home + QLatin1Char('/')), name);
    }

    // The exit code is compared only in rows that don't crash, so the 0 beside a crash is never
    // looked at.
    void whatTheTestStartedEndsWithIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("abort") << QStringLiteral("abort") << true << 0;
        QTest::newRow("exit without clean-up") << QStringLiteral("exit") << false << 3;
        QTest::newRow("terminated from outside") << QStringLiteral("wait") << true << 0;
    }

    void whatTheTestStartedEndsWithIt()
    {
        QFETCH(QString, how);
        QFETCH(bool, crashed);
        QFETCH(int, exitCode);
        QProcess test;
        test.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        test.start(ov::test::helperPath(QStringLiteral("testguard_child")), {how});
        QVERIFY(test.waitForStarted());
        QMap<QString, QString> said;
        // Counts different first words, not lines, and gives up after 30 s without output or when
        // the child ends.
        while (said.size() < 3 && test.waitForReadyRead(30000)) {
            while (test.canReadLine()) {
                const QString line = QString::fromLocal8Bit(test.readLine()).trimmed();
                // The first word is the key, the rest the value with its spaces kept: "home /tmp/a
                // b" gives "/tmp/a b".
                said.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
            }
        }
        QCOMPARE(said.size(), 3);
        const QString home = said.value(QStringLiteral("home"));
        // The X server, the bus daemon and the program that left the session.
        QList<qint64> started = ov::test::childProcesses(said.value(QStringLiteral("test")).toLongLong());
        QVERIFY(started.size() >= 2);
        started << said.value(QStringLiteral("detached")).toLongLong();
        // Without this check, programs that never ran would pass the one after the end.
        QVERIFY(allEnded(started) == false);

        if (how == QLatin1String("wait"))
            ::kill(pid_t(test.processId()), SIGTERM);
        else
            test.write("end\n");
        QVERIFY(test.waitForFinished(30000));
        // QProcess gives a meaningful exit code only after a normal exit, hence the order.
        QCOMPARE(test.exitStatus() == QProcess::CrashExit, crashed);
        if (!crashed)
            QCOMPARE(test.exitCode(), exitCode);
        // Asked once, without waiting: all of them must be gone by the time the started process
        // itself has ended.
        QVERIFY(allEnded(started));
        QVERIFY2(home.startsWith(QDir::tempPath() + QLatin1Char('/')) && home != QDir::homePath(), qPrintable(home));
        QVERIFY(!QFileInfo::exists(home));
    }
};

OV_TEST_MAIN(TestTestGuard)
#include "tst_testguard.moc"

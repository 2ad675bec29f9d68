/*
 * Checks that the worker ends the running programs named in its setting and leaves the others
 * alone. Each row sets a bar-separated list of names, starts three harmless dummy processes and
 * runs one pass of the worker by hand. The test then compares the parsed names, the state of each
 * dummy and the log, and runs a second pass that must report nothing.
 */
#include "overseer/drwatsonworker.h"
#include "overseer/overseerconfig.h"
#include "testsupport/testmain.h"

#include "messagelog.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Crash-reporting programs are stood in for by copies of sleep under names
// of their own (not the box's default list, which a watchdog of another test
// may act on): the worker matches the executable's name, so nothing else on
// the machine is touched.
class TestDrWatsonWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void endsExactlyTheNamedPrograms_data();
    void endsExactlyTheNamedPrograms();

private:
    std::unique_ptr<QProcess> startDummy(const QString &name);
    QTemporaryDir m_programs;
    // Owns the dummies of the current row. The test's map holds plain pointers to them, which stay
    // valid while this vector grows.
    std::vector<std::unique_ptr<QProcess>> m_dummies;
};

void TestDrWatsonWorker::initTestCase()
{
    OverseerConfig::instance();
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());
    // One name is the beginning of another, so a match on part of a name would end a program too
    // many and show up. The copies keep the permissions of sleep and can be run.
    for (const char *name : {"TSTCRASHREPORT", "TSTCRASHREPORT2", "TSTDEBUGDIALOG"})
        QVERIFY(QFile::copy(sleep, m_programs.filePath(QString::fromLatin1(name))));
}

// Runs even when a row fails halfway, so that no dummy of one row is still there for the next to
// find.
void TestDrWatsonWorker::cleanup()
{
    for (auto &dummy : m_dummies) {
        dummy->kill();
        dummy->waitForFinished();
    }
    m_dummies.clear();
}

std::unique_ptr<QProcess> TestDrWatsonWorker::startDummy(const QString &name)
{
    auto process = std::make_unique<QProcess>();
    process->start(m_programs.filePath(name), {QStringLiteral("60")});
    return process;
}

void TestDrWatsonWorker::endsExactlyTheNamedPrograms_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("ended");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one name") << QStringLiteral("TSTCRASHREPORT") << QStringList{QStringLiteral("TSTCRASHREPORT")}
                              << QStringList{QStringLiteral("TSTCRASHREPORT")};
    QTest::newRow("list with an absent name")
        << QStringLiteral("TSTDEBUGDIALOG|TSTCRASHREPORT|TSTABSENT")
        << QStringList{QStringLiteral("TSTCRASHREPORT"), QStringLiteral("TSTDEBUGDIALOG")}
        << QStringList{QStringLiteral("TSTDEBUGDIALOG"), QStringLiteral("TSTCRASHREPORT"), QStringLiteral("TSTABSENT")};
    // Names are matched with their letter case: the name is taken into the list, but no dummy
    // ends.
    QTest::newRow("other letter case") << QStringLiteral("tstcrashreport") << QStringList{}
                                       << QStringList{QStringLiteral("tstcrashreport")};
    QTest::newRow("only bars") << QStringLiteral("||") << QStringList{} << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{} << QStringList{};
    QTest::newRow("empty parts around a name")
        << QStringLiteral("|TSTCRASHREPORT2|") << QStringList{QStringLiteral("TSTCRASHREPORT2")}
        << QStringList{QStringLiteral("TSTCRASHREPORT2")};
}

void TestDrWatsonWorker::endsExactlyTheNamedPrograms()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, ended);
    QFETCH(QStringList, names);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("WATSON_PROCESSES"), setting);
    QMap<QString, QProcess *> dummies;
    for (const char *name : {"TSTCRASHREPORT", "TSTCRASHREPORT2", "TSTDEBUGDIALOG"}) {
        m_dummies.push_back(startDummy(QString::fromLatin1(name)));
        QVERIFY(m_dummies.back()->waitForStarted());
        dummies.insert(QString::fromLatin1(name), m_dummies.back().get());
    }
    MessageLog log;
    DrWatsonWorker worker;
    worker.doWork();
    QCOMPARE(worker.processNames(), names);

    for (auto it = dummies.cbegin(); it != dummies.cend(); ++it) {
        if (ended.contains(it.key())) {
            // The wait also reaps the child, so the second pass below can't come across it again.
            QVERIFY2(it.value()->waitForFinished(5000), qPrintable(it.key()));
            // QProcess reports an end by signal as CrashExit; a sleep that ran out would give
            // NormalExit.
            QCOMPARE(it.value()->exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(it.value()->state(), QProcess::Running);
        }
        // The quotes around the name keep TSTCRASHREPORT from also counting the message for
        // TSTCRASHREPORT2.
        QCOMPARE(log.count(QStringLiteral("Watson process '%1' found and terminated").arg(it.key())),
                 ended.contains(it.key()) ? 1 : 0);
    }
    // Nothing left to end: nothing is reported.
    log.clear();
    worker.doWork();
    QCOMPARE(log.count(QStringLiteral("found and terminated")), 0);
}

OV_TEST_MAIN(TestDrWatsonWorker)
#include "tst_drwatsonworker.moc"

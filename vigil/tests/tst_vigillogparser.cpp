/*
 * Writes log files for a fixed day and checks how VigilLogParser counts their warnings and errors.
 * A label counts only where the logger puts it, right after the time prefix, and not elsewhere in
 * the text. countServiceLog is tested directly with a service and a date, while refresh goes
 * through the recorded services, takes today from the vigilclock and reports through signals.
 */
#include "vigil/vigilclock.h"
#include "vigil/vigillogparser.h"

#include "base/paths.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

// Warning and error counts of the services' log files of today, from the
// logger's level labels only.
class TestVigilLogParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countsLevelLabels_data();
    void countsLevelLabels();
    void onlyTodaysFilesGiveEntries();

private:
    static void writeLog(const QString &service, const QDate &day, const QByteArray &content);
    static void addService(const QString &name);

    // Serves both as the clock's time and as the date in the log file names, so that "today" is
    // the same for the parser and the test.
    const QDateTime m_now = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26));
};

void TestVigilLogParser::initTestCase()
{
    vigilclock::setNowForTesting(m_now);
    // QSignalSpy keeps signal arguments as QVariant and needs the map type to be registered for
    // that.
    qRegisterMetaType<QMap<QString, int>>();
}

void TestVigilLogParser::writeLog(const QString &service, const QDate &day, const QByteArray &content)
{
    const QString folder = QString::fromStdString(paths::getLogDir(service.toStdString()));
    QVERIFY(QDir().mkpath(folder));
    // The name is made from the day, such as 20260314.log. Truncating matters because the data
    // rows all write to the same file.
    QFile file(QDir(folder).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TestVigilLogParser::addService(const QString &name)
{
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    QVERIFY(services.ensureFolder());
    servicemanager::ServiceRecord record;
    record.name = name.toStdString();
    record.displayName = record.name;
    record.commandLine = {"/bin/true"};
    QVERIFY(services.write(record));
}

// The prefix is 26 characters long, and the label follows it directly. In the block boundary row
// the filler and its line end take 1048547 bytes, so the label begins at offset 1048573: "WAR"
// ends the first block and "NING:" begins the second.
void TestVigilLogParser::countsLevelLabels_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("errors");
    const QByteArray prefix("14.03.2026 15:09:26:123 - ");
    QTest::newRow("warning") << prefix + "WARNING:  x\n" << 1 << 0;
    QTest::newRow("error") << prefix + "ERROR:    y\n" << 0 << 1;
    QTest::newRow("error in the text") << prefix + "INFO 3:   ERROR: z\n" << 0 << 0;
    // The first line has a label but no prefix and the second a label cut short, so neither
    // counts. The last one counts although the file ends right after it.
    QTest::newRow("short lines") << QByteArray("ERROR:\n") + prefix + "WARN\n" + prefix + "ERROR:" << 0 << 1;
    QTest::newRow("continuation line") << prefix + "ERROR:    first\n  second line of it\n" + prefix + "WARNING:  a\n"
            + prefix
            + "WARNING:  b\n" << 2 << 1;
    QTest::newRow("lower case") << prefix + "warning:  x\n" << 0 << 0;
    // The file is read in blocks of 1 MiB.
    QTest::newRow("label across a block boundary") << QByteArray(1048576 - 30, 'x') + "\n" + prefix + "WARNING:  x\n"
                                                   << 1 << 0;
    // The first line runs over several blocks and must count once. The warning after it has no
    // line end and must still be found.
    QTest::newRow("line longer than a block")
        << prefix + "ERROR:    " + QByteArray(3 * 1048576, 'y') + "\n" + prefix + "WARNING:  x" << 1 << 1;
}

void TestVigilLogParser::countsLevelLabels()
{
    QFETCH(QByteArray, content);
    QFETCH(int, warnings);
    QFETCH(int, errors);
    writeLog(QStringLiteral("ovAlpha"), m_now.date(), content);
    // Starting at -1 shows whether the parser sets both values, even when the count is 0.
    int warningCount = -1;
    int errorCount = -1;
    QVERIFY(VigilLogParser::countServiceLog(QStringLiteral("ovAlpha"), m_now.date(), &warningCount, &errorCount));
    QCOMPARE(warningCount, warnings);
    QCOMPARE(errorCount, errors);
}

// A service without a log folder and one whose folder holds only yesterday's
// file get no entry; the maps come in the order warnings, errors, finished.
void TestVigilLogParser::onlyTodaysFilesGiveEntries()
{
    addService(QStringLiteral("ovAlpha"));
    addService(QStringLiteral("ovBeta"));
    addService(QStringLiteral("ovGamma"));
    const QByteArray prefix("14.03.2026 15:09:26:123 - ");
    writeLog(QStringLiteral("ovAlpha"), m_now.date(), prefix + "WARNING:  x\n" + prefix + "ERROR:    y\n");
    writeLog(QStringLiteral("ovBeta"), m_now.date().addDays(-1), prefix + "ERROR:    y\n");

    VigilLogParser parser;
    QList<QByteArray> order;
    // The three handlers share one list, which records the order across different signals. A spy
    // sees just its own signal.
    connect(&parser, &VigilLogParser::serviceLogWarningsChanged, this, [&] { order.append("warnings"); });
    connect(&parser, &VigilLogParser::serviceLogErrorsChanged, this, [&] { order.append("errors"); });
    connect(&parser, &VigilLogParser::finished, this, [&] { order.append("finished"); });
    QSignalSpy warnings(&parser, &VigilLogParser::serviceLogWarningsChanged);
    QSignalSpy errors(&parser, &VigilLogParser::serviceLogErrorsChanged);
    parser.refresh();
    // Checked without running the event loop, so refresh has to emit the signals before it
    // returns.
    QCOMPARE(order, (QList<QByteArray>{"warnings", "errors", "finished"}));
    const auto warningMap = warnings.at(0).at(0).value<QMap<QString, int>>();
    const auto errorMap = errors.at(0).at(0).value<QMap<QString, int>>();
    // Comparing whole maps also shows that ovBeta and ovGamma are absent and not entered with a
    // count of 0.
    QCOMPARE(warningMap, (QMap<QString, int>{{QStringLiteral("ovAlpha"), 1}}));
    QCOMPARE(errorMap, (QMap<QString, int>{{QStringLiteral("ovAlpha"), 1}}));
}

OV_TEST_MAIN(TestVigilLogParser)
#include "tst_vigillogparser.moc"

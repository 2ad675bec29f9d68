/*
 * Checks the logger from outside: a helper program is run with a mode, a log name and chosen
 * environment variables, and the tests read what it left in its log file, on standard output or on
 * standard error. Separate processes are needed because the log level, the slave mode and the
 * message handler belong to a whole process, and because one test lets the program crash. Log
 * names differ between tests, and tests that reuse a name for several rows delete the file first.
 * Only rulesPerLevel() works inside the test process, and it puts the level back.
 */
#include "base/paths.h"
#include "runtime/logger.h"
#include "runtime/logging.h"

#include "testsupport/boxroot.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// todaysLog() appends the file name directly, so this path has to end with a slash. Where a path
// without it is needed, the tests use QDir::cleanPath().
QString logDir(const QString &name)
{
    return QString::fromStdString(paths::getLogDir(name.toStdString()));
}

QString todaysLog(const QString &name)
{
    return logDir(name) + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

// A missing file reads as empty, so the callers' checks on the content fail in both cases without
// a check of their own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the helper with a known environment: the caller's own, less the variables that steer
// logging, plus those the test asks for.
ov::test::ProcessResult runChild(const QStringList &arguments,
                                 const QHash<QString, QString> &variables = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("OV_LOGSLAVE"), QStringLiteral("OV_QDEBUG_TO_STDERR"),
                                QStringLiteral("OV_QDEBUG_BACKTRACE"), QStringLiteral("QT_LOGGING_RULES")})
        env.remove(name);
    // Has to come after the removal above, or a test's own OV_LOGSLAVE would be taken out again.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    return ov::test::runProgram(ov::test::helperPath(QStringLiteral("logger_child")), arguments, env);
}

// Matches the start of a line such as "10.12.2019 23:59:59:999 - ", with a colon before the
// milliseconds. It has no anchor; the patterns built from it add the "^".
const QString stamp = QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} - ");

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void slaveMode_data();
    void slaveMode();
    void levelTable();
    void levelSixIsFixed();
    void qtMessages_data();
    void qtMessages();
    void fatalMessageIsLogged();
    void controlCharactersAreEscaped_data();
    void controlCharactersAreEscaped();
    void latin1NextLineIsEscaped();
    void rulesPerLevel_data();
    void rulesPerLevel();
    void wholeLinesFromManyThreads();
    void switchesFileAtMidnight();
    void startBanner();
    void neverWritesThroughALink_data();
    void neverWritesThroughALink();
};

void TestLogger::slaveMode_data()
{
    // Just the exact text "true" switches the slave mode on; "TRUE" and "1" leave the program
    // writing to its file.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("slave");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("upper-case") << "TRUE" << false;
    QTest::newRow("one") << "1" << false;
}

void TestLogger::slaveMode()
{
    QFETCH(QString, value);
    QFETCH(bool, slave);
    // A name for each row: the check that no folder was created would fail if another row had
    // already made it.
    const QString name = QStringLiteral("ovSlave") + QString::fromLatin1(QTest::currentDataTag());
    const auto result = runChild({QStringLiteral("slave"), name}, {{QStringLiteral("OV_LOGSLAVE"), value}});
    QCOMPARE(result.exitCode, 0);
    if (slave) {
        // In slave mode the line goes to standard output as "ov:log:", the level and the text,
        // without a time stamp, and no log folder may appear.
        QCOMPARE(result.standardOutput, QByteArray("ov:log:1:x\n"));
        QVERIFY(!QDir(logDir(name)).exists());
    } else {
        // Otherwise it is the reverse: nothing on standard output and one stamped line in the
        // file.
        QCOMPARE(result.standardOutput, QByteArray());
        const QByteArray log = readFile(todaysLog(name));
        QVERIFY2(QRegularExpression(QStringLiteral("^") + stamp + QStringLiteral("WARNING: x\n$"))
                     .match(QString::fromLatin1(log)).hasMatch(),
                 log.constData());
    }
}

// The labels are one off from the levels: level 2 is written as "INFO 3:" and level 4 as "INFO
// 5:". Levels 0 and 1 have words instead, and level 5 has no label.
void TestLogger::levelTable()
{
    const auto result = runChild({QStringLiteral("levels"), QStringLiteral("ovLevels")});
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromLatin1(readFile(todaysLog(QStringLiteral("ovLevels"))))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Initial level 5: levels 0-5 pass, 6 passes as a bare time stamp, 7 and 9 only when forced.
    const QStringList bodies = {QStringLiteral("ERROR:   level 0"), QStringLiteral("WARNING: level 1"),
                                QStringLiteral("INFO 3:  level 2"), QStringLiteral("INFO 4:  level 3"),
                                QStringLiteral("INFO 5:  level 4"), QStringLiteral("level 5"),
                                QStringLiteral("forced 7")};
    // Compared before the loop, which indexes both lists. QCOMPARE leaves the test on a
    // difference, so lines[i] cannot run past the end.
    QCOMPARE(lines.size(), bodies.size());
    for (int i = 0; i < bodies.size(); ++i)
        QVERIFY2(QRegularExpression(QStringLiteral("^") + stamp + QRegularExpression::escape(bodies[i]) + QLatin1Char('$'))
                     .match(lines[i]).hasMatch(),
                 qPrintable(lines[i]));
}

// Runs in a child because a level of 6 cannot be taken back within a process, which would spoil
// the tests that follow.
void TestLogger::levelSixIsFixed()
{
    const auto result = runChild({QStringLiteral("fixed"), QString()});
    QCOMPARE(result.standardOutput, QByteArray("5 3 6\n6\n"));
}

void TestLogger::qtMessages_data()
{
    // An empty toStderr or level means that the variable is not set at all. The extra rules are
    // handed to the helper as arguments after the log name.
    QTest::addColumn<QString>("toStderr");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QStringList>("extraRules");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::newRow("warning-level")
        << "" << "1" << QStringList{}
        << QStringList{QStringLiteral("WARNING: net.hec: msg"), QStringLiteral("WARNING: plain")};
    // Without LEVEL the program starts at a level that lets debug messages through, labelled "INFO
    // 5:" and led by their category. The default category adds no name, as "plain" shows.
    QTest::newRow("initial-level") << "" << "" << QStringList{}
                                 << QStringList{QStringLiteral("WARNING: net.hec: msg"), QStringLiteral("WARNING: plain"),
                                                QStringLiteral("INFO 5:  net.hec: hec debug"),
                                                QStringLiteral("INFO 5:  other.component: other debug")};
    QTest::newRow("error-level-drops-warnings") << "" << "0" << QStringList{} << QStringList{};
    // Level 0 alone gives an empty log, as in the row before. The extra rule brings back the debug
    // messages of one category and nothing else.
    QTest::newRow("logrules-override")
        << "" << "0" << QStringList{QStringLiteral("net.hec.debug=true")}
        << QStringList{QStringLiteral("INFO 5:  net.hec: hec debug")};
    // The file stays empty here; that the message went to standard error is checked at the end of
    // the test.
    QTest::newRow("to-stderr") << "1" << "" << QStringList{} << QStringList{};
}

void TestLogger::qtMessages()
{
    QFETCH(QString, toStderr);
    QFETCH(QString, level);
    QFETCH(QStringList, extraRules);
    QFETCH(QStringList, expectedLines);
    const QString name = QStringLiteral("ovQt_") + QString::fromLatin1(QTest::currentDataTag());
    QHash<QString, QString> env;
    // The variable is left out instead of being set to an empty string, so that the row really
    // tests the unset case.
    if (!toStderr.isEmpty())
        env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), toStderr);
    if (!level.isEmpty())
        env.insert(QStringLiteral("LEVEL"), level);
    const auto result = runChild(QStringList{QStringLiteral("qt"), name} + extraRules, env);
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromLatin1(readFile(todaysLog(name))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), expectedLines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(QStringLiteral("^") + stamp + QRegularExpression::escape(expectedLines[i]) + QLatin1Char('$'))
                     .match(lines[i]).hasMatch(),
                 qPrintable(lines[i]));
    if (!toStderr.isEmpty())
        QVERIFY(result.standardError.contains("msg"));
}

// A fatal message makes Qt abort the process, so the line has to be in the file before that
// happens. A log kept in a buffer until the program ends would lose it.
void TestLogger::fatalMessageIsLogged()
{
    const QString name = QStringLiteral("fatal");
    const auto result = runChild({QStringLiteral("fatal"), name});
    QVERIFY(result.finished);
    // A crash is the expected end here. finished is checked first, to tell it from a helper that
    // never ended.
    QCOMPARE(result.exitStatus, QProcess::CrashExit);
    const QByteArray log = readFile(todaysLog(name));
    QVERIFY2(QRegularExpression(QStringLiteral("^") + stamp + QStringLiteral("ERROR:   cannot go on\n$"))
                 .match(QString::fromLatin1(log))
                 .hasMatch(),
             log.constData());
}

// Each case runs twice, for the log file and for the slave mode, since both outputs are read line
// by line. "text" is what the program logs, "written" the bytes that must come out.
void TestLogger::controlCharactersAreEscaped_data()
{
    QTest::addColumn<bool>("slave");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");
    // After the line break comes a complete time stamp and level. Written as it is, the text would
    // show up as a second, genuine-looking entry.
    const QByteArray forged = "boom\n01.01.2026 00:00:00:000 - ERROR:   forged";
    // "\\n" is a backslash and an "n", two characters, so the whole text stays on one line.
    const QByteArray forgedWritten = "boom\\n01.01.2026 00:00:00:000 - ERROR:   forged";
    for (const bool slave : {false, true}) {
        const char *mode = slave ? "slave" : "file";
        QTest::addRow("%s line break", mode) << slave << forged << forgedWritten;
        QTest::addRow("%s carriage return", mode) << slave << QByteArray("a\rb\r\n") << QByteArray("a\\rb\\r\\n");
        QTest::addRow("%s tab, escape, delete", mode)
            << slave << QByteArray("a\tb\x1b[2Jc\x7f") << QByteArray("a\\tb\\x1b[2Jc\\x7f");
        // A backslash already in the text is not doubled and a percent sign is not taken for a
        // format.
        QTest::addRow("%s plain text", mode) << slave << QByteArray("a \\n b 100%") << QByteArray("a \\n b 100%");
        // What a viewer may show as a line break or read from right to left.
        QTest::addRow("%s next line", mode) << slave << QByteArray(forged).replace('\n', "\xc2\x85")
                                            << QByteArray(forgedWritten).replace("\\n", "\\u0085");
        // The literals are split because "b" and "c" are hexadecimal digits: written in one piece
        // they would become part of the escape before them.
        QTest::addRow("%s line and paragraph separators", mode)
            << slave << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c") << QByteArray("a\\u2028b\\u2029c");
        QTest::addRow("%s bidirectional overrides and isolates", mode)
            << slave << QByteArray("a\xe2\x80\xaa" "b\xe2\x80\xae" "c\xe2\x81\xa6" "d\xe2\x81\xa9" "e")
            << QByteArray("a\\u202ab\\u202ec\\u2066d\\u2069e");
        QTest::addRow("%s other non-ASCII text", mode)
            << slave << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xe2\x80\xa6 \xe2\x81\xa5 \xf0\x9f\x98\x80")
            << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xe2\x80\xa6 \xe2\x81\xa5 \xf0\x9f\x98\x80");
    }
}

void TestLogger::controlCharactersAreEscaped()
{
    QFETCH(bool, slave);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    const QString name = QStringLiteral("ovText");
    // All rows share one log name, and the program appends, so lines of an earlier row would upset
    // the count below.
    QFile::remove(todaysLog(name));
    QHash<QString, QString> env;
    if (slave)
        env.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    const auto result = runChild({QStringLiteral("text"), name, QString::fromUtf8(text)}, env);
    QCOMPARE(result.exitCode, 0);
    // One line each, from the logger and from Qt's handler, whatever the text held.
    const QByteArray output = slave ? result.standardOutput : readFile(todaysLog(name));
    // Since each line ends with a newline, the last piece of the split must be empty. Taking it
    // off also proves that the last line was finished.
    QList<QByteArray> lines = output.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    // Two messages, two lines: a break that got through would make it more.
    QCOMPARE(lines.size(), 2);
    const QByteArray prefix = slave ? "ov:log:1:" : "WARNING: ";
    QVERIFY2(lines[0].endsWith(prefix + written), lines[0].constData());
    QVERIFY2(lines[1].endsWith(prefix + "other.component: " + written), lines[1].constData());
    // endsWith() would accept something before the prefix. In slave mode the line has to begin
    // with it, so a time stamp there is an error.
    if (slave)
        QVERIFY(lines[0].startsWith("ov:log:1:"));
}

// A reason phrase with the byte 0x85, which Latin-1 reads as the control NEL (a line break to
// some viewers): escaped as the byte it is, and as the character Qt made of it.
void TestLogger::latin1NextLineIsEscaped()
{
    const QString name = QStringLiteral("ovLatin1");
    QFile::remove(todaysLog(name));
    // The bytes are given as %85 and %E9, which keeps the argument plain ASCII on the command
    // line.
    const auto result = runChild({QStringLiteral("latin1"), name, QStringLiteral("Bad%85") + QLatin1String(
                                      "01.01.2026 00:00:00:000 - ERROR:   forged %E9t%E9")});
    QCOMPARE(result.exitCode, 0);
    QList<QByteArray> lines = readFile(todaysLog(name)).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), 2);
    // The logger's own line keeps the bytes: 0x85 comes out as the four characters \x85, directly
    // followed by the "01" of the date, and 0xe9 stays a single byte.
    QVERIFY2(lines[0].endsWith("WARNING: Bad\\x8501.01.2026 00:00:00:000 - ERROR:   forged \xe9t\xe9"),
             lines[0].constData());
    QVERIFY2(lines[1].endsWith("WARNING: other.component: Bad\\u008501.01.2026 00:00:00:000 - ERROR:   forged "
                               "\xc3\xa9t\xc3\xa9"),
             lines[1].constData());
}

// Warnings are on from level 1, info from level 2 and debug from level 4. A negative level gives
// the same rules as the initial level 5.
void TestLogger::rulesPerLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("rules");
    // What is switched on names the categories "default" and "qml", while what is switched off
    // uses the wildcard. Messages of other categories are therefore not switched on by these
    // rules.
    const QStringList warnOn = {QStringLiteral("default.warning=true"), QStringLiteral("qml.warning=true")};
    const QStringList infoOn = {QStringLiteral("default.info=true"), QStringLiteral("qml.info=true")};
    const QStringList debugOn = {QStringLiteral("default.debug=true"), QStringLiteral("qml.debug=true")};
    const QStringList warnOff = {QStringLiteral("*.warning=false")};
    const QStringList infoOff = {QStringLiteral("*.info=false")};
    const QStringList debugOff = {QStringLiteral("*.debug=false")};
    // The lists are compared as a whole, so the order warning, info, debug is part of the
    // expectation. Qt lets a later rule override an earlier one.
    QTest::newRow("error") << 0 << warnOff + infoOff + debugOff;
    QTest::newRow("warning") << 1 << warnOn + infoOff + debugOff;
    QTest::newRow("notice") << 2 << warnOn + infoOn + debugOff;
    QTest::newRow("info") << 3 << warnOn + infoOn + debugOff;
    QTest::newRow("debug") << 4 << warnOn + infoOn + debugOn;
    QTest::newRow("initial") << 5 << warnOn + infoOn + debugOn;
    QTest::newRow("negative") << -1 << warnOn + infoOn + debugOn;
}

void TestLogger::rulesPerLevel()
{
    QFETCH(int, level);
    QFETCH(QStringList, rules);
    // These rules stand at the end of the list unless OV_NETWORKMANAGER_LOG is set, so they hold
    // at each level, even where debug is on.
    const QStringList networkManager = {QStringLiteral("networkmanager-qt.warning=false"),
                                        QStringLiteral("networkmanager-qt.info=false"),
                                        QStringLiteral("networkmanager-qt.debug=false")};
    // Logger::setLevel would fix 6 for the whole process, so the rules come
    // from a level set here and then restored; 6 itself is covered above.
    const int previous = Logger::setLevel(level);
    // Removed first, so that a value inherited from the shell cannot change the first list.
    qunsetenv("OV_NETWORKMANAGER_LOG");
    const QStringList withoutEnv = defaultLogRules();
    qputenv("OV_NETWORKMANAGER_LOG", "1");
    const QStringList withEnv = defaultLogRules();
    qunsetenv("OV_NETWORKMANAGER_LOG");
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the level changed for later rows.
    Logger::setLevel(previous);
    QCOMPARE(withoutEnv, rules + networkManager);
    QCOMPARE(withEnv, rules);
}

// Several threads log at the same time, and each message must arrive in one piece and none may be
// lost.
void TestLogger::wholeLinesFromManyThreads()
{
    const auto result = runChild({QStringLiteral("threads"), QStringLiteral("ovThreads")});
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> lines = readFile(todaysLog(QStringLiteral("ovThreads"))).split('\n');
    // The letter captured second must repeat 199 times, which makes 200 equal letters up to the
    // end of the line. A line with another thread's text mixed in does not match.
    const QRegularExpression whole(QStringLiteral("^") + stamp + QStringLiteral("INFO 4:  thread (\\d) ([a-h])\\2{199}$"));
    int count = 0;
    for (const QByteArray &line : lines) {
        // The newline after the last entry leaves an empty piece at the end.
        if (line.isEmpty())
            continue;
        const auto match = whole.match(QString::fromLatin1(line));
        QVERIFY2(match.hasMatch(), line.constData());
        // Ties the letter to the thread number: "a" belongs to 0 and "d" to 3. It catches a line
        // whose beginning and end come from different threads.
        QCOMPARE(match.captured(2).at(0).toLatin1() - 'a', match.captured(1).toInt());
        ++count;
    }
    // The pattern cannot notice a line that is missing or written twice as a whole; the total
    // does.
    QCOMPARE(count, 8000);
}

void TestLogger::switchesFileAtMidnight()
{
    const auto result = runChild({QStringLiteral("midnight"), QStringLiteral("ovMidnight")});
    QCOMPARE(result.exitCode, 0);
    // The dates lie in the past and are fixed, so todaysLog() cannot be used for these two files.
    const QByteArray before = readFile(logDir(QStringLiteral("ovMidnight")) + QStringLiteral("20191210.log"));
    const QByteArray after = readFile(logDir(QStringLiteral("ovMidnight")) + QStringLiteral("20191211.log"));
    // The two messages are 2 ms apart, at 23:59:59:999 and 00:00:00:001. Each file must hold
    // exactly its own line, so the file has to follow the date even when the program keeps
    // running.
    QCOMPARE(before, QByteArray("10.12.2019 23:59:59:999 - WARNING: before midnight\n"));
    QCOMPARE(after, QByteArray("11.12.2019 00:00:00:001 - WARNING: after midnight\n"));
}

void TestLogger::startBanner()
{
    const auto result = runChild({QStringLiteral("banner"), QStringLiteral("ovBanner")});
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromLatin1(readFile(todaysLog(QStringLiteral("ovBanner"))))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].endsWith(QStringLiteral("INFO 3:  logger: ") + QString(111, QLatin1Char('-'))));
    // The check stops at "Build: " because what follows changes from build to build.
    QVERIFY2(lines[1].contains(QStringLiteral("logger: **** Started Orvanta Test, version 11.3.2 (Build: ")),
             qPrintable(lines[1]));
    // The current time is in ISO form with a dot before the milliseconds, unlike the time stamp at
    // the start of the line.
    QVERIFY(QRegularExpression(QStringLiteral("\\*\\*\\*\\* Current time: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))
                .match(lines[2]).hasMatch());
    // The release number after 5.15 is left open.
    QVERIFY(lines[3].contains(QStringLiteral("built with Qt 5.15")));
}

void TestLogger::neverWritesThroughALink_data()
{
    // What a member of the tools' group put in the place of root's entry
    // below the data root (the group writes the logs folder) before the
    // program's log was opened; OUT is a folder outside the box.
    QTest::addColumn<QString>("entry"); // LOGS: the logs folder, FOLDER: the program's, FILE: the day's file
    // The first word says what to create, and the rest is where it leads, with OUT replaced by the
    // folder outside.
    QTest::addColumn<QString>("put");
    QTest::newRow("link in place of the program's folder") << "FOLDER"
                                                           << "link OUT";
    QTest::newRow("link in place of the logs folder") << "LOGS"
                                                      << "link OUT";
    // The target already exists, as an empty file, so a log that followed the link would make it
    // grow.
    QTest::newRow("link in place of the day's file") << "FILE"
                                                     << "link OUT/x.log";
    QTest::newRow("second name of a file outside as the day's file") << "FILE"
                                                                       << "hardlink OUT/x.log";
    QTest::newRow("file in place of the program's folder") << "FOLDER"
                                                           << "file";
    // Giving a folder to another user takes root, so this row is skipped for anyone else.
    QTest::newRow("folder of another user") << "FOLDER"
                                            << "folder";
}

// A program writes its log only into the box: never through a link, and as
// root only into a folder of its own.
void TestLogger::neverWritesThroughALink()
{
    QFETCH(QString, entry);
    QFETCH(QString, put);
    const bool asRoot = ::geteuid() == 0;
    if (put == QLatin1String("folder") && !asRoot)
        QSKIP("A folder of another user needs root");
    // The row's tag contains blanks and an apostrophe; only its letters go into the name. Each row
    // thus gets a folder of its own.
    const QString name = QStringLiteral("ovPlaced")
        + QString::fromLatin1(QTest::currentDataTag()).remove(QRegularExpression(QStringLiteral("[^A-Za-z]")));
    const QString logs = QString::fromStdString(paths::getLogsDir());
    QVERIFY(QDir().mkpath(logDir(name)));
    // Removes the log of an earlier run, so that the line found at the end was written by this
    // one.
    QFile(todaysLog(name)).remove();
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // An empty file outside the box. If it is still empty at the end, nothing was written through
    // a link to it.
    QFile bait(outside.filePath(QStringLiteral("x.log")));
    QVERIFY(bait.open(QIODevice::WriteOnly));
    bait.close();
    // cleanPath() takes off the trailing slash. With it, calls such as lstat() would look at the
    // folder behind a link instead of the link itself.
    const QString place = entry == QLatin1String("LOGS") ? QDir::cleanPath(logs)
        : entry == QLatin1String("FOLDER")               ? QDir::cleanPath(logDir(name))
                                                         : todaysLog(name);
    // The member's own: the logs folder is moved aside, not emptied.
    const QString aside = place + QStringLiteral(".aside");
    // The day's file was just removed, so there the rename fails and the second half of the
    // condition holds: the place has to be free, however that came about.
    QVERIFY(QDir().rename(place, aside) || !QFileInfo::exists(place));
    // Runs on each way out, including a failed check or a skip. The logs folder alone is put back,
    // because other tests keep their logs in it; the other entries belong to this row's own name.
    const auto restore = qScopeGuard([&] {
        if (entry == QLatin1String("LOGS")) {
            // The order matters: a link is removed first, as removeRecursively() would otherwise
            // work through it on the folder outside. The second call clears a real folder made by
            // the program, and then the name is free for the rename.
            QFile::remove(place);
            QDir(place).removeRecursively();
            QDir().rename(aside, place);
        }
    });
    const QByteArray at = QFile::encodeName(place);
    if (put.startsWith(QLatin1String("link"))) {
        // mid(5) skips "link " and mid(9) below skips "hardlink ", so "link OUT/x.log" leads to
        // x.log in the temporary folder.
        const QString target = put.mid(5).replace(QStringLiteral("OUT"), outside.path());
        QVERIFY(QFile::link(target, place));
    } else if (put.startsWith(QLatin1String("hardlink"))) {
        // A hard link is a regular file to lstat(), so looking for symbolic links does not find
        // it. It cannot cross file systems, hence the skip for EXDEV.
        const QByteArray original = QFile::encodeName(put.mid(9).replace(QStringLiteral("OUT"), outside.path()));
        if (::link(original.constData(), at.constData()) != 0 && errno == EXDEV)
            QSKIP("The temporary folder and the box lie on different file systems");
        QVERIFY(QFileInfo(place).isFile());
    } else if (put == QLatin1String("file")) {
        QFile file(place);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkdir(place));
    }
    // As root the entry is given to another user, as it would be if a member of the group had made
    // it. lchown() changes the link itself and not what it points to.
    if (asRoot)
        QCOMPARE(::lchown(at.constData(), 65534, 65534), 0);

    const auto result = runChild({QStringLiteral("text"), name, QStringLiteral("placed")});
    QCOMPARE(result.exitCode, 0);
    // Hidden entries are listed too, so a log folder or file made outside under any name shows up.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("x.log")});
    QCOMPARE(QFileInfo(outside.filePath(QStringLiteral("x.log"))).size(), 0);
    // In the box, in a folder of the program's own, in a file of its own.
    for (const QString &path : {QDir::cleanPath(logs), QDir::cleanPath(logDir(name)), todaysLog(name)}) {
        struct stat info
        {
        };
        // lstat() describes the entry itself; stat() would follow a link and hide it from the next
        // check.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY2(!S_ISLNK(info.st_mode), qPrintable(path));
        // The program must own the whole way down to the file, so what was put there for another
        // user has to be replaced and not just used.
        QCOMPARE(info.st_uid, ::geteuid());
    }
    // Staying out of the link is not enough: the message still has to reach the log in the box.
    QVERIFY(readFile(todaysLog(name)).contains("WARNING: placed"));
}

OV_TEST_MAIN(TestLogger)
#include "tst_logger.moc"

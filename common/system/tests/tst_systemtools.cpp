/*
 * Checks how a tool number turns into a running program. systemToolCommands() gives the candidates
 * in order of preference, findSystemToolCommand() picks the first one present on the search path,
 * and startSystemTool() launches it. FakePrograms supplies scripts under the candidates' names, so
 * the tests do not depend on, or open, the desktop's real tools.
 */
#include "system/systemtools.h"
#include "testsupport/testmain.h"

#include "testsupport/fakeprograms.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

class TestSystemTools : public QObject
{
    Q_OBJECT

private slots:
    void findsFirstCandidateOnThePath_data();
    void findsFirstCandidateOnThePath();
    void unknownToolStartsNothing();
    void startsDetachedInItsOwnSession();
};

// "present" lists the programs to fake and "expected" the one to be chosen; an empty name means
// that nothing is found.
void TestSystemTools::findsFirstCandidateOnThePath_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("terminal-preferred") << int(Terminal)
                                        << QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}
                                        << QStringLiteral("x-terminal-emulator") << QStringList();
    QTest::newRow("terminal-fallback") << int(Terminal) << QStringList{QStringLiteral("xterm")}
                                       << QStringLiteral("xterm") << QStringList();
    QTest::newRow("explorer") << int(Explorer) << QStringList{QStringLiteral("xdg-open")} << QStringLiteral("xdg-open")
                              << QStringList{QDir::homePath()};
    QTest::newRow("network") << int(NetworkSettings) << QStringList{QStringLiteral("nm-connection-editor")}
                             << QStringLiteral("nm-connection-editor") << QStringList();
    QTest::newRow("audio-missing") << int(AudioSettings) << QStringList{} << QString() << QStringList();
}

void TestSystemTools::findsFirstCandidateOnThePath()
{
    QFETCH(int, tool);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QFETCH(QStringList, arguments);
    // A real program missing from "present" would spoil the row. In "terminal-fallback" only xterm
    // is faked, so an installed x-terminal-emulator would win by its higher rank.
    for (const SystemToolCommand &candidate : systemToolCommands(tool)) {
        if (!present.contains(candidate.program)
            && !QStandardPaths::findExecutable(candidate.program, systemToolSearchPaths()).isEmpty())
            QSKIP("the machine has a program of its own that the fakes cannot hide");
    }
    FakePrograms fakes;
    for (const QString &name : present)
        QVERIFY(fakes.add(name, QStringLiteral("exit 0")));
    const SystemToolCommand found = findSystemToolCommand(tool);
    QCOMPARE(found.program, expected.isEmpty() ? QString() : fakes.path(expected));
    QCOMPARE(found.arguments, arguments);
}

// Numbers outside the known tools, negative ones too, give an empty list, an empty command and a
// failed start.
void TestSystemTools::unknownToolStartsNothing()
{
    QVERIFY(systemToolCommands(7).isEmpty());
    QVERIFY(findSystemToolCommand(7).isEmpty());
    QVERIFY(!startSystemTool(7));
    QVERIFY(!startSystemTool(-1, true));
}

void TestSystemTools::startsDetachedInItsOwnSession()
{
    FakePrograms fakes;
    const QString record = fakes.path(QStringLiteral("record"));
    // The stat line names the process's parent, group and session.
    QVERIFY(fakes.add(QStringLiteral("x-terminal-emulator"),
                      QStringLiteral("cat /proc/$$/stat > \"%1.tmp\"; mv \"%1.tmp\" \"%1\"").arg(record)));
    // The script writes to a temporary name and renames it, so once the record exists it is
    // complete and the wait below cannot catch half a line.
    QVERIFY(startSystemTool(Terminal));
    QTRY_VERIFY(QFile::exists(record));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stat = file.readAll();
    // The program name stands in parentheses and may hold blanks itself, so splitting starts
    // behind the last one. "42 (sh) S 1 42 42" leaves S, 1, 42, 42: state, parent, group and
    // session.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    QVERIFY(fields.size() > 3);
    QVERIFY(fields.at(1).toLong() != long(::getpid()));    // not our child
    QVERIFY(fields.at(2).toLong() != long(::getpgrp()));   // not in our group
    QVERIFY(fields.at(3).toLong() != long(::getsid(0)));   // a session of its own
}

OV_TEST_MAIN(TestSystemTools)
#include "tst_systemtools.moc"

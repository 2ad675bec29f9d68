/*
 * Checks reading and writing of small text files in named directories below the application data
 * directory. The tests go through the static read() and write() of SpotDataFiles and look at the
 * disk directly where the result alone would not prove enough. init() creates the application data
 * directory before each test and cleanup() removes it with its content, so no test sees another's
 * files. refusedNames() runs once for each row of bad names, and the last test covers a first
 * write without the directory.
 */
#include "base/paths.h"
#include "content/spotdatafiles.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

namespace {

QString appData()
{
    return QString::fromStdString(paths::getAppDataDir());
}

// Every path below the box root, to show that nothing was created.
QStringList everythingBelow(const QString &root)
{
    QStringList found;
    // Hidden entries are included, so that a directory such as ".hidden" could not slip past the
    // comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // QDirIterator promises no order, and two listings can only be compared once sorted.
    found.sort();
    return found;
}

} // namespace

class tst_SpotDataFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(QDir().mkpath(appData())); }
    void cleanup() { QDir(appData()).removeRecursively(); }

    void roundTrip()
    {
        QVERIFY(SpotDataFiles::write(QStringLiteral("data"), QStringLiteral("notes.txt"), QStringLiteral("abcdef")));
        QCOMPARE(SpotDataFiles::read(QStringLiteral("data"), QStringLiteral("notes.txt")), QStringLiteral("abcdef"));
        // A second write replaces the whole file.
        QVERIFY(SpotDataFiles::write(QStringLiteral("data"), QStringLiteral("notes.txt"), QStringLiteral("abc")));
        QCOMPARE(SpotDataFiles::read(QStringLiteral("data"), QStringLiteral("notes.txt")), QStringLiteral("abc"));
        // Nested directories, text up to its first NUL, UTF-8.
        QVERIFY(SpotDataFiles::write(QStringLiteral("a/b"), QStringLiteral("_x"),
                                     QStringLiteral("é") + QChar(0) + QStringLiteral("rest")));
        // The text written was "é", a NUL and "rest"; what follows the NUL is gone when it is read
        // back.
        QCOMPARE(SpotDataFiles::read(QStringLiteral("a/b"), QStringLiteral("_x")), QStringLiteral("é"));
        QVERIFY(QFile::exists(appData() + QStringLiteral("/a/b/_x")));
    }

    void lineBreaksAreRemoved()
    {
        // The file is written without SpotDataFiles, so its directory has to be made by hand.
        QVERIFY(QDir().mkpath(appData() + QStringLiteral("/data")));
        QFile file(appData() + QStringLiteral("/data/crlf.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four bytes on disk, of which read() returns "ab": the carriage return and the line feed
        // are dropped and not replaced by a space.
        file.write("a\r\nb");
        file.close();
        QCOMPARE(SpotDataFiles::read(QStringLiteral("data"), QStringLiteral("crlf.txt")), QStringLiteral("ab"));
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message"); // empty: none
        // These texts must match the logged message to the letter, since refusedNames() hands them
        // to ignoreMessage() with the offending name appended.
        const QString invalidDirectory = QStringLiteral("ExtInt:DEBUG:ReadFile/WriteFile. Invalid characters in path! directory ");
        const QString invalidFile = QStringLiteral("ExtInt:DEBUG:WriteFile Invalid characters in path! fileName ");
        // An empty directory is refused without a message, so the expected text stays empty.
        QTest::newRow("empty-directory") << QString() << QStringLiteral("x.txt") << QString();
        QTest::newRow("parent-directory") << QStringLiteral("../x") << QStringLiteral("x.txt")
                                          << invalidDirectory + QStringLiteral("../x");
        QTest::newRow("hidden-directory") << QStringLiteral(".hidden") << QStringLiteral("x.txt")
                                          << invalidDirectory + QStringLiteral(".hidden");
        QTest::newRow("digit-first") << QStringLiteral("1abc") << QStringLiteral("x.txt")
                                     << invalidDirectory + QStringLiteral("1abc");
        // Starts with a harmless looking "a", but "a/.." is back at the start and the next ".."
        // leaves it.
        QTest::newRow("nested-parent") << QStringLiteral("a/../../x") << QStringLiteral("x.txt")
                                       << invalidDirectory + QStringLiteral("a/../../x");
        // In the C++ literal the backslash is doubled; the name tested is x\y.txt.
        QTest::newRow("backslash-file") << QStringLiteral("data") << QStringLiteral("x\\y.txt")
                                        << invalidFile + QStringLiteral("x\\y.txt");
        QTest::newRow("slash-file") << QStringLiteral("data") << QStringLiteral("x/y.txt")
                                    << invalidFile + QStringLiteral("x/y.txt");
        QTest::newRow("dots-file") << QStringLiteral("data") << QStringLiteral("..txt")
                                   << invalidFile + QStringLiteral("..txt");
        QTest::newRow("parent-file") << QStringLiteral("data") << QStringLiteral("..\\secret.txt")
                                     << invalidFile + QStringLiteral("..\\secret.txt");
    }

    void refusedNames()
    {
        QFETCH(QString, directory);
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        // The whole data directory is listed and not just appData(), because "../x" would land
        // beside that directory, not in it.
        const QStringList before = everythingBelow(QString::fromStdString(paths::getDataDir()));
        // Has to be announced before the call. It covers one message, and the test fails if that
        // message never comes.
        if (!message.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
        QVERIFY(!SpotDataFiles::write(directory, fileName, QStringLiteral("x")));
        QCOMPARE(everythingBelow(QString::fromStdString(paths::getDataDir())), before);
        // A refused name reads as an empty string, with no separate sign of failure.
        QCOMPARE(SpotDataFiles::read(directory, fileName), QString());
    }

    void missingApplicationDataFailsOnceThenWorks()
    {
        // Takes back what init() has just created.
        QDir(appData()).removeRecursively();
        QVERIFY(!SpotDataFiles::write(QStringLiteral("data"), QStringLiteral("n.txt"), QStringLiteral("1")));
        // The failed write still leaves the directory behind, which is why the same call succeeds
        // the second time.
        QVERIFY(QFileInfo(appData()).isDir());
        QVERIFY(SpotDataFiles::write(QStringLiteral("data"), QStringLiteral("n.txt"), QStringLiteral("1")));
    }
};

OV_TEST_MAIN(tst_SpotDataFiles)
#include "tst_spotdatafiles.moc"

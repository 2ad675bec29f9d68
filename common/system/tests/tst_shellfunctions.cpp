#include "base/paths.h"
#include "system/shellfunctions.h"
#include "system/shortcuts.h"
#include "testsupport/boxroot.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestShellFunctions : public QObject
{
    Q_OBJECT

private slots:
    void shortcutIsAValidDesktopEntry_data();
    void shortcutIsAValidDesktopEntry();
    void privilegesFollowTheResolvedExecutable_data();
    void privilegesFollowTheResolvedExecutable();
    void privilegesRefusePidZero();
    void troubleshootScriptRunsDirectly();
    void applicationDirPathIsTheExecutablesFolder();
    void hooksDoNothing();
};

// Each row names lines that must appear in the finished entry; further lines in the file do not
// matter. Null strings for description and icon ask for the fallback behaviour.
void TestShellFunctions::shortcutIsAValidDesktopEntry_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QStringList>("expected");
    // Without an icon the program's path serves as one, stripped of its arguments. In Exec each
    // word gets quotes of its own.
    QTest::newRow("arguments-no-description-no-icon")
        << QStringLiteral("/opt/orvanta/ovConfigurator -x 1") << QString() << QString()
        << QStringList{QStringLiteral("Exec=\"/opt/orvanta/ovConfigurator\" \"-x\" \"1\""),
                       QStringLiteral("Icon=/opt/orvanta/ovConfigurator")};
    QTest::newRow("description-and-icon")
        << QStringLiteral("/opt/orvanta/ovVigil") << QStringLiteral("Player watcher")
        << QStringLiteral("/opt/orvanta/vigil.png")
        << QStringList{QStringLiteral("Exec=\"/opt/orvanta/ovVigil\""), QStringLiteral("Comment=Player watcher"),
                       QStringLiteral("Icon=/opt/orvanta/vigil.png")};
    // Quoted arguments stay whole: a folder with a blank, the second
    // player's options.
    QTest::newRow("quoted-arguments")
        << QStringLiteral("/opt/orvanta/ovLauncher -t ovInitBox -b \"/opt/my tools\" -a \"-n 1\"") << QString()
        << QString()
        << QStringList{QStringLiteral(
                   "Exec=\"/opt/orvanta/ovLauncher\" \"-t\" \"ovInitBox\" \"-b\" \"/opt/my tools\" \"-a\" \"-n 1\"")};
    // Two layers of escaping meet here. A percent sign starts a field code in Exec, so a literal
    // one is doubled. A dollar sign or backtick needs a backslash inside quotes, and that
    // backslash is itself escaped in a desktop file string, so $HOME stands in the file as
    // \\$HOME.
    QTest::newRow("field-codes-and-shell-characters")
        << QStringLiteral("/opt/ov %f $HOME `id`") << QString() << QString()
        << QStringList{QStringLiteral("Exec=\"/opt/ov\" \"%%f\" \"\\\\$HOME\" \"\\\\`id\\\\`\"")};
}

void TestShellFunctions::shortcutIsAValidDesktopEntry()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, description);
    QFETCH(QString, icon);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Box Settings.desktop"));
    QVERIFY(SystemSpecific::createShortcut(path, commandLine, description, icon));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The entry's name is the file name without its suffix, blank included.
    QVERIFY(lines.contains(QStringLiteral("Name=Box Settings")));
    // QStringList::contains() compares whole elements, so an expected line must match a full line
    // of the file and not just a part of it.
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    if (description.isEmpty())
        QVERIFY(lines.filter(QStringLiteral("Comment=")).isEmpty());

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Skipping ends only the current row, after the checks above have already passed.
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess validate;
    validate.start(validator, {path});
    QVERIFY(validate.waitForFinished());
    QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    QVERIFY2(validate.readAllStandardOutput().isEmpty(), "the validator has remarks");
}

// The answer depends on where the path leads, not on how it is spelled. With the install root R,
// "tools2/helper" shares the letters of R/tools but not the folder, and "tools/../../bin/sh" ends
// up in bin beside R, although it starts with R/tools.
void TestShellFunctions::privilegesFollowTheResolvedExecutable_data()
{
    QTest::addColumn<QString>("placement");
    QTest::addColumn<bool>("granted");
    QTest::newRow("inside-tools") << QStringLiteral("tools/11.3.2/ovPlayer/helper") << true;
    QTest::newRow("outside") << QStringLiteral("bin/helper") << false;
    QTest::newRow("sibling-with-tools-prefix") << QStringLiteral("tools2/helper") << false;
    QTest::newRow("dot-dot-out-of-tools") << QStringLiteral("tools/../../bin/sh") << false;
    // This placement is no path: the test recognizes the word and builds a link below
    // tools/current that points to the system's sleep.
    QTest::newRow("link-in-tools-to-outside") << QStringLiteral("link") << false;
}

// Runs a copy of, or a link to, the sleep program and asks for privileges by its process id. A
// real binary is needed because a script would run as its interpreter, whose location says nothing
// about the script's folder.
void TestShellFunctions::privilegesFollowTheResolvedExecutable()
{
    QFETCH(QString, placement);
    QFETCH(bool, granted);
    const QString root = ov::test::boxRoot().installRoot();
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());

    QString program;
    if (placement == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/tools/current")));
        program = root + QStringLiteral("/tools/current/linked-sleep");
        // Neither QFile::link() nor QFile::copy() replaces an existing file, so leftovers of an
        // earlier run must go first.
        QFile::remove(program);
        QVERIFY(QFile::link(sleep, program));
    } else {
        program = root + QLatin1Char('/') + placement;
        // The copy is made at the cleaned path, while the process is started below through the
        // uncleaned one, dots and all.
        const QString real = QDir::cleanPath(program);
        QVERIFY(QDir().mkpath(QFileInfo(real).absolutePath()));
        QFile::remove(real);
        QVERIFY(QFile::copy(sleep, real));
        // The tools folder must exist for the path through it to resolve.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/tools")));
    }
    QProcess process;
    // Thirty seconds keep the process alive while its id is examined. Should the comparison fail
    // and return early, the QProcess destructor kills it.
    process.start(program, {QStringLiteral("30")});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QCOMPARE(SystemSpecific::checkAndGrantPrivileges(int(process.processId())), granted);
    process.kill();
    process.waitForFinished();
}

void TestShellFunctions::privilegesRefusePidZero()
{
    // Must come before the call. The text has to match exactly, blank before the comma included,
    // and the test fails if the message never appears.
    QTest::ignoreMessage(QtDebugMsg, "Invalid pid 0 , cannot check and grant privileges");
    QVERIFY(!SystemSpecific::checkAndGrantPrivileges(0));
}

// Calls the helper first without a script and then with one that records its own path and its
// number of arguments. The marker is opened right after the second call, so that call may return
// only when the script has finished.
void TestShellFunctions::troubleshootScriptRunsDirectly()
{
    // Missing: nothing happens.
    SystemSpecific::runTroubleshootScript();

    const QString bin = QString::fromStdString(paths::getCurrentToolsBinDir());
    QVERIFY(QDir().mkpath(bin));
    const QString marker = ov::test::boxRoot().prefix() + QStringLiteral("/ran");
    QFile script(bin + QStringLiteral("/troubleshoot.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$0 $#\" > \"" + QFile::encodeName(marker) + "\"\n");
    // Closing flushes the text, so that the shell finds the complete script.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SystemSpecific::runTroubleshootScript();
    QFile ran(marker);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    // $0 is the path the script was started by and $# its argument count, so a direct start
    // without arguments yields the path followed by " 0".
    QCOMPARE(ran.readAll().trimmed(), (script.fileName() + QStringLiteral(" 0")).toUtf8());
}

void TestShellFunctions::applicationDirPathIsTheExecutablesFolder()
{
    QCOMPARE(SystemSpecific::applicationDirPath(), QCoreApplication::applicationDirPath());
}

void TestShellFunctions::hooksDoNothing()
{
    QVERIFY(!SystemSpecific::performBoxReset());
    QCOMPARE(SystemSpecific::executeSystemFallbackCommand("xset", "on", "off"), -1);
    // Elevated means an effective user id of 0, which lets the test pass for root and for ordinary
    // users alike.
    QCOMPARE(SystemSpecific::isElevated(), ::geteuid() == 0);
}

OV_TEST_MAIN(TestShellFunctions)
#include "tst_shellfunctions.moc"

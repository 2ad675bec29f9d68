// What a new user meets first: every program of the box package and every
// command of scripts/ answers --help with its usage and exit code 0, and an
// option it does not take with the usage on standard error and a failure
// code, having done nothing (no key written, no folder made, nothing built).
// The programs on the tools' common command line end a parse error with 1,
// the box's own Linux programs and the scripts with 2.
#include "testsupport/otheruser.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The programs of the package, "<name>=<file>" joined by ":".
QMap<QString, QString> programs()
{
    QMap<QString, QString> found;
    for (const QString &entry :
         qEnvironmentVariable("OV_BOX_PROGRAM_FILES").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        found.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return found;
}

// The box's own Linux programs, which stand apart from the tools' command line.
bool ownLinuxProgram(const QString &name)
{
    return name == QLatin1String("ovAccessKey") || name == QLatin1String("ovServiceSupervisor");
}

QString script(const QString &name)
{
    return QStringLiteral(OV_SOURCE_DIR "/scripts/") + name;
}

// Everything below folder, relative; empty when nothing was made there.
QStringList contents(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

} // namespace

class TestCommandLines : public QObject
{
    Q_OBJECT

private slots:
    void answersHelpAndRefusesUnknownOptions_data();
    void answersHelpAndRefusesUnknownOptions();
    void installDepsTellsAnOrdinaryUserWhatToRunAsRoot();

private:
    void addRows(const QString &name, const QString &program, const QStringList &launcher, int unknownExit,
                 const QByteArray &usage);
};

void TestCommandLines::addRows(const QString &name, const QString &program, const QStringList &launcher,
                               int unknownExit, const QByteArray &usage)
{
    QTest::newRow(qPrintable(name + QStringLiteral(" --help")))
        << program << launcher << QStringList{QStringLiteral("--help")} << 0 << usage;
    QTest::newRow(qPrintable(name + QStringLiteral(" --no-such-option")))
        << program << launcher << QStringList{QStringLiteral("--no-such-option")} << unknownExit << usage;
}

void TestCommandLines::answersHelpAndRefusesUnknownOptions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("launcher"); // what runs the program: bash for a script
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("usage"); // in what it printed, case aside

    const QMap<QString, QString> found = programs();
    QVERIFY(found.size() >= 17);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        addRows(it.key(), it.value(), {}, ownLinuxProgram(it.key()) ? 2 : 1, "usage");
    // The bootstrapper's package path is no place for a mistyped option.
    QTest::newRow("ovBootstrap -x") << found.value(QStringLiteral("ovBootstrap")) << QStringList()
                                    << QStringList{QStringLiteral("-x")} << 1 << QByteArray("usage");
    QTest::newRow("ovAccessKey extra argument") << found.value(QStringLiteral("ovAccessKey")) << QStringList()
                                                << QStringList{QStringLiteral("today")} << 2 << QByteArray("usage");

    const QStringList bash{QStringLiteral("bash")};
    const QStringList sh{QStringLiteral("sh")};
    for (const char *name :
         {"run", "cms-standin", "test", "install-deps", "bench-downlink", "bench-fileserver", "bench-player"})
        addRows(QLatin1String(name), script(QLatin1String(name)), bash, 2, "usage");
    // The window benchmark's long run is an option of its own.
    QTest::newRow("bench-player --long --help")
        << script(QStringLiteral("bench-player")) << bash
        << QStringList{QStringLiteral("--long"), QStringLiteral("--help")} << 0 << QByteArray("[--long]");
    addRows(QStringLiteral("bench-launcher"), script(QStringLiteral("bench-launcher")), sh, 2, "usage");
    // These hand their arguments on to the benchmark programs, which are
    // built first: what the programs would refuse is refused before that.
    for (const char *name : {"bench-localdb", "bench-playercore", "bench-playersync"})
        addRows(QLatin1String(name), script(QLatin1String(name)), bash, 2, "usage");
    QTest::newRow("bench-localdb QtTest option without its value")
        << script(QStringLiteral("bench-localdb")) << bash << QStringList{QStringLiteral("-iterations")} << 2
        << QByteArray("usage");
    QTest::newRow("bench-playercore rounds not a number")
        << script(QStringLiteral("bench-playercore")) << bash << QStringList{QStringLiteral("many")} << 2
        << QByteArray("usage");
    addRows(QStringLiteral("bench"), script(QStringLiteral("bench")), {QStringLiteral("python3")}, 2, "usage");
    QTest::newRow("run with two box roots")
        << script(QStringLiteral("run")) << bash << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2
        << QByteArray("usage");
}

void TestCommandLines::answersHelpAndRefusesUnknownOptions()
{
    QFETCH(QString, program);
    QFETCH(QStringList, launcher);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, usage);
    QVERIFY2(!program.isEmpty() && QFile::exists(program), qPrintable(program));

    // A box root and a working folder of its own, which must stay empty; no
    // bus, no display.
    QTemporaryDir box;
    QTemporaryDir work;
    QVERIFY(box.isValid() && work.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    // As in a new user's shell: no bus named, so the programs fall back to
    // the box's own, and still make nothing.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), work.path());
    env.insert(QStringLiteral("TMPDIR"), work.path());
    env.remove(QStringLiteral("DISPLAY"));
    // A build the scripts would start lands in the working folder.
    env.insert(QStringLiteral("OV_BUILD_DIR"), work.filePath(QStringLiteral("build")));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work.path());
    const QString command = launcher.isEmpty() ? program : launcher.first();
    const QStringList all = launcher.isEmpty() ? arguments : launcher.mid(1) + QStringList{program} + arguments;
    process.start(command, all);
    QVERIFY(process.waitForStarted());
    // Nothing is built or started: a usage answer comes at once, even under load.
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    const QByteArray said = "standard output:\n" + out + "\nstandard error:\n" + err;
    QVERIFY2(finished, said.constData());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit code %1\n").arg(process.exitCode()) + QString::fromUtf8(said)));
    // Help goes to standard output; a refusal, with the usage, to standard error.
    const QByteArray expected = (exitCode == 0 ? out : err).toLower();
    QVERIFY2(expected.contains(usage), said.constData());
    if (exitCode != 0)
        QVERIFY2(out.trimmed().isEmpty(), said.constData());
    // What the help says is what the option does on this system: it may
    // mark an option as another system's, but describes none by it.
    QVERIFY2(!said.toLower().replace("(windows only)", "").contains("windows"), said.constData());
    QCOMPARE(contents(box.path()), QStringList());
    QCOMPARE(contents(work.path()), QStringList());
}

// Without root and without sudo the packages cannot be installed: the
// command says which are missing and what to run as root, and installs
// nothing.
void TestCommandLines::installDepsTellsAnOrdinaryUserWhatToRunAsRoot()
{
    // A copy every user can read, with a package list of its own, and a PATH
    // of the few programs it uses: a dpkg-query that knows no package, and no
    // sudo or apt-get.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/installdeps-XXXXXX"));
    QVERIFY(folder.isValid());
    const QString scripts = folder.filePath(QStringLiteral("scripts"));
    const QString bin = folder.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(scripts + QStringLiteral("/deps")) && QDir().mkpath(scripts + QStringLiteral("/lib")));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(script(QStringLiteral("install-deps")), scripts + QStringLiteral("/install-deps")));
    QVERIFY(QFile::copy(script(QStringLiteral("lib/options.sh")), scripts + QStringLiteral("/lib/options.sh")));
    QFile list(scripts + QStringLiteral("/deps/area.txt"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("# one area\nlibexample-one\nlibexample-two  # another\n");
    list.close();
    QFile query(bin + QStringLiteral("/dpkg-query"));
    QVERIFY(query.open(QIODevice::WriteOnly));
    query.write("#!/bin/sh\nexit 1\n");
    query.close();
    QVERIFY(query.setPermissions(QFile::permissions(query.fileName()) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                 | QFileDevice::ExeOther));
    for (const char *tool : {"cat", "sed", "grep", "sort", "dirname", "cmp", "cp"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(tool));
        QVERIFY2(!found.isEmpty(), tool);
        QVERIFY(QFile::link(found, bin + QLatin1Char('/') + QLatin1String(tool)));
    }
    // The links stay as they are: a mode set on one is set on the machine's
    // own program.
    for (const QString &path : contents(folder.path())) {
        if (QFileInfo(folder.filePath(path)).isSymLink())
            continue;
        QVERIFY(QFile::setPermissions(folder.filePath(path),
                                      QFileInfo(folder.filePath(path)).isDir() || path.startsWith(QLatin1String("bin"))
                                          ? QFileDevice::Permissions(0x7755)
                                          : QFileDevice::Permissions(0x6644)));
    }
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7755)));

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), bin);
    env.insert(QStringLiteral("HOME"), folder.path());
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    const QStringList arguments{scripts + QStringLiteral("/install-deps")};
    const ov::test::ProcessResult result = ::geteuid() == 0 ? ov::test::runProgramAs(65534, 65534, bash, arguments, env)
                                                            : ov::test::runProgram(bash, arguments, env);
    QVERIFY(result.finished);
    const QByteArray said = result.standardOutput + result.standardError;
    QVERIFY2(result.exitCode == 1, said.constData());
    QVERIFY2(result.standardError.contains("missing: libexample-one libexample-two"), said.constData());
    QVERIFY2(result.standardError.contains("as root, run:\n    apt-get update && apt-get install "
                                           "--no-install-recommends libexample-one libexample-two\n"),
             said.constData());
    QVERIFY2(!said.contains("command not found"), said.constData());
}

OV_TEST_MAIN(TestCommandLines)
#include "tst_commandlines.moc"

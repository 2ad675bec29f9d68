// Run by hand: how much a launch through runProcess costs over a plain
// posix_spawn and waitpid of the same program.
#include "base/processutil.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QtTest>

#include <spawn.h>
#include <sys/wait.h>

// POSIX has the program declare environ itself; the baseline passes it on so that the child gets
// this process's environment.
extern char **environ;

class BenchProcessUtil : public QObject
{
    Q_OBJECT

private slots:
    void runProcessWaited()
    {
        // Looked up outside QBENCHMARK, so that finding the helper does not count towards the
        // launch time.
        const std::string child = ov::test::helperPath(QStringLiteral("process_child")).toStdString();
        QBENCHMARK {
            const auto info = processutil::runProcess(child, {"exit", "0"}, 0, false, false, true, "");
            QCOMPARE(info.exitCode, 0);
        }
    }
    // Differs from runProcessWaited() only in the fourth argument, so the gap between the two
    // results is the cost of redirecting.
    void runProcessRedirected()
    {
        const std::string child = ov::test::helperPath(QStringLiteral("process_child")).toStdString();
        QBENCHMARK {
            const auto info = processutil::runProcess(child, {"exit", "0"}, 0, true, false, true, "");
            QCOMPARE(info.exitCode, 0);
        }
    }
    void posixSpawnBaseline()
    {
        const QByteArray child = ov::test::helperPath(QStringLiteral("process_child")).toLocal8Bit();
        // posix_spawn takes pointers to non-const char, hence writable arrays instead of literals;
        // the nullptr marks the end of argv.
        char exitWord[] = "exit";
        char zero[] = "0";
        char *argv[] = {const_cast<char *>(child.constData()), exitWord, zero, nullptr};
        // The wait belongs in the measured part: it reaps each child before the next starts, and
        // the other two slots wait for theirs too.
        QBENCHMARK {
            pid_t pid = 0;
            QCOMPARE(::posix_spawn(&pid, child.constData(), nullptr, nullptr, argv, environ), 0);
            int status = 0;
            ::waitpid(pid, &status, 0);
            QCOMPARE(WEXITSTATUS(status), 0);
        }
    }
};

OV_TEST_MAIN(BenchProcessUtil)
#include "bench_processutil.moc"

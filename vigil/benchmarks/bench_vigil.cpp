// The watcher's three costs that grow with the box: one statistics cycle over
// many services (against pidstat over the same processes, when installed),
// the log count over a large file (against grep -c) and one prune of a full
// statistics file (with and without the index on date).
//
//   bench_vigil [services (30)] [log MB (100)] [prune services (10)]
#include "vigil/vigilinforetriever.h"
#include "vigil/vigillogparser.h"
#include "vigil/vigiloutputdatabase.h"

#include "base/paths.h"
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/boxroot.h"
#include "testsupport/privatebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Reads a positive count from the command line. A missing argument comes back from value() as an
// empty string, which toInt() rejects, so it gets the fallback just as "abc", "0" or "-5" do.
int argument(const QStringList &arguments, int index, int fallback)
{
    bool ok = false;
    const int value = arguments.value(index).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// Starts real sleep processes and enters each in the service store as a running service, then
// times refresh() over them. The processes have to live until pidstat has measured the same pids.
void benchCycle(int serviceCount)
{
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    services.ensureFolder();
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList pids;
    for (int i = 0; i < serviceCount; ++i) {
        const std::string name = "ovBench" + std::to_string(i);
        servicemanager::ServiceRecord record;
        record.name = name;
        record.displayName = name;
        record.commandLine = {"/bin/sleep", "600"};
        services.write(record);
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        // The pid and the start time read below are dependable only once the process has started.
        process->waitForStarted();
        servicemanager::RunState state;
        state.pid = static_cast<pid_t>(process->processId());
        // A pid can be reused, so the start time is stored with it; the pair names one process.
        state.startTime = procfs::processStartTime(state.pid);
        services.writeRunState(name, state);
        pids.append(QString::number(state.pid));
        processes.push_back(std::move(process));
    }
    VigilInfoRetriever retriever;
    int figures = 0;
    // Counts signals over all rounds. The division by rounds below is an integer one, so fewer
    // than 20 signals in total print as 0 figures.
    QObject::connect(&retriever, &VigilInfoRetriever::serviceResourceStatChanged, [&] { ++figures; });
    QElapsedTimer timer;
    const int rounds = 20;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        retriever.refresh();
    std::printf("cycle over %d services: %.2f ms (%d figures)\n", serviceCount,
                double(timer.nsecsElapsed()) / 1e6 / rounds, figures / rounds);
    const QString pidstat = QStandardPaths::findExecutable(QStringLiteral("pidstat"));
    if (!pidstat.isEmpty()) {
        timer.restart();
        // One sample over an interval of one second, so about 1000 ms of the printed time is
        // waiting and has to be subtracted before comparing.
        QProcess::execute(pidstat,
                          {QStringLiteral("-d"), QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("-p"),
                           pids.join(QLatin1Char(',')), QStringLiteral("1"), QStringLiteral("1")});
        std::printf("pidstat over the same processes (1 s sample included): %.2f ms\n",
                    double(timer.nsecsElapsed()) / 1e6);
    } else {
        std::printf("pidstat not installed (sysstat): no comparison\n");
    }
    // All are killed before the first wait, so they end side by side and not one after another.
    for (auto &process : processes)
        process->kill();
    for (auto &process : processes)
        process->waitForFinished();
}

// Writes a log of the wanted size, counts its warnings and errors with the parser, then lets grep
// read the same file. The fixed day has to agree in the file name, the line stamps and the call to
// the parser.
void benchLog(int megabytes)
{
    const QString folder = QString::fromStdString(paths::getLogDir("ovBenchLog"));
    QDir().mkpath(folder);
    const QDate day(2026, 6, 13);
    const QString file = QDir(folder).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const QByteArray prefix("13.06.2026 12:00:00:000 - ");
        const QByteArray lines[] = {prefix + "INFO 3:   player: spot started, nothing to report here\n",
                                    prefix + "WARNING:  player: a spot took longer than planned\n",
                                    prefix + "ERROR:    player: a file could not be opened\n"};
        qint64 written = 0;
        // The cast comes before the multiplication because 2048 MB would already overflow an int.
        // Writing stops with the first line that reaches the size, so the file can end up slightly
        // larger.
        for (int i = 0; written < qint64(megabytes) * 1048576; ++i)
            written += out.write(lines[i % 10 == 0 ? 1 : (i % 37 == 0 ? 2 : 0)]);
    }
    int warnings = 0;
    int errors = 0;
    QElapsedTimer timer;
    timer.start();
    VigilLogParser::countServiceLog(QStringLiteral("ovBenchLog"), day, &warnings, &errors);
    std::printf("count over %d MB: %.1f ms (%d warnings, %d errors)\n", megabytes, double(timer.nsecsElapsed()) / 1e6,
                warnings, errors);
    timer.restart();
    // This time includes starting the process. Only warnings are searched for, so the printed
    // number compares with the warnings above, not with the errors.
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("WARNING:"), file});
    // Without -1 the wait would give up after 30 seconds, too short for a very large file.
    grep.waitForFinished(-1);
    std::printf("grep -c over the same file: %.1f ms (%s)\n", double(timer.nsecsElapsed()) / 1e6,
                grep.readAllStandardOutput().trimmed().constData());
    QFile::remove(file);
}

// Fills the database with one row per service and second, then times three prunes: the first on
// the full file, the second with the index on date, the third after that index is dropped.
void benchPrune(int serviceCount)
{
    VigilOutputDatabase database;
    database.open();
    const QDateTime now(QDate(2026, 6, 13), QTime(12, 0));
    QElapsedTimer timer;
    timer.start();
    // Reaches 60 seconds further back than the 3 days given to prune(). That is 259260 seconds, or
    // 2592600 rows for 10 services.
    const int seconds = 3 * 86400 + 60;
    for (int s = seconds; s > 0; --s) {
        for (int i = 0; i < serviceCount; ++i)
            database.insert(QStringLiteral("ovBench%1").arg(i), now.addSecs(-s), 100, 500, 40, 12);
        // Commits once per 3600 seconds of rows, 36000 rows for 10 services; the commit after the
        // loop takes the last 3599 seconds.
        if (s % 3600 == 0)
            database.commit();
    }
    database.commit();
    std::printf("filled %d rows in %.1f s\n", seconds * serviceCount, double(timer.elapsed()) / 1000);
    timer.restart();
    database.prune(now, 3);
    std::printf("prune of a full file with the index: %.2f ms\n", double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    // One second later the three-day limit has moved past one more row per service, so this prune
    // and the last one face equally small work.
    database.prune(now.addSecs(1), 3);
    std::printf("next prune with the index: %.2f ms\n", double(timer.nsecsElapsed()) / 1e6);
    // Runs on the database's own named connection, and before the timer restarts, so dropping the
    // index is not part of the measured time.
    QSqlQuery(QSqlDatabase::database(VigilOutputDatabase::connectionName()))
        .exec(QStringLiteral("DROP INDEX resources_date"));
    timer.restart();
    database.prune(now.addSecs(2), 3);
    std::printf("next prune without the index: %.2f ms\n", double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

// Arguments count from 1, as 0 is the program name. A single argument of 50 measures 50 services,
// with the defaults of 100 MB and 10 services for the rest.
int main(int argc, char **argv)
{
    ov::test::boxRoot();
    QCoreApplication app(argc, argv);
    ov::test::PrivateBus bus;
    const QStringList arguments = QCoreApplication::arguments();
    benchCycle(argument(arguments, 1, 30));
    benchLog(argument(arguments, 2, 100));
    benchPrune(argument(arguments, 3, 10));
    return 0;
}

#pragma once

#include "testsupport/runneroutput.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

// The real watchdog, run through overseer_testrun on the test's bus, with
// what it logs (standard error) and what its machine recorder printed
// (standard output) collected line by line. Main thread only.
class WatchdogRun
{
public:
    // wrapper: a program and its arguments that run the runner (for
    // example {"unshare", "-n"}); the runner's path is appended.
    explicit WatchdogRun(const QProcessEnvironment &environment, const QStringList &wrapper = {});
    ~WatchdogRun();

    // Starts it and waits until it owns the watchdog's bus name.
    bool start(int timeoutMs = 20000);
    // SIGTERM, then the exit (killed after timeoutMs).
    int stop(int timeoutMs = 10000);
    void kill();
    qint64 pid() const;
    bool isRunning() const;
    QProcess &process() { return *m_process; }

    // One line for the runner's standard input ("monotonic 5000").
    void send(const QByteArray &command);

    QStringList logLines();
    QStringList machineLines();
    int count(const QString &part);
    // Waits until a log line contains part (counting from the start).
    bool waitForLog(const QString &part, int timeoutMs = 20000, int occurrences = 1);

private:
    void read();

    QProcessEnvironment m_environment;
    QStringList m_wrapper;
    std::unique_ptr<QProcess> m_process;
    ov::test::RunnerOutput m_output;
};

// Service records of fake tools (the watched_tool helper) in the box's service
// folder, and what the started tools logged.
namespace faketools {

// Sets FAKE_TOOL_LOG for this process and its children.
void useLog(const QString &path);
// A record for the tool name whose program is watched_tool (or program, a
// copy of it) --name <tool> plus the arguments.
bool install(const QString &tool, const QStringList &arguments = {}, const QString &program = {});
// Kills every running service process and removes the records.
void removeAll();
// The tool's running service process, 0 when none.
qint64 pid(const QString &tool);
// The tool's recorded service process once it owns the tool's bus name, 0
// before. A started tool may claim its name before its start is recorded, so
// a pid taken as soon as the name shows may still be 0.
qint64 pidOnBus(const QString &tool);
// How often the tool was started (lines in the log).
int starts(const QString &tool);
QStringList log();

} // namespace faketools

// Writes one setting into the box's settings store (as another program or
// the agent would).
bool storeSetting(const QString &module, const QString &key, const QString &value);

// Writes the tools version's manifest with the given "UserServices" entries
// (none: an empty list).
bool writeManifest(const QStringList &userServices);

// The test client (bus_client): one call, its pid and its answer ("reply
// <arguments>" or "error <name>"). The watchdog serves it only as a program of
// the box: copied into the box's tools folder and started by the service
// layer, as the box starts its tools.
namespace toolsclient {

enum class Start {
    AsService, // a service record of its own, started by the service layer
    ByHand, // run as a child of the test
};

struct Result
{
    qint64 pid = 0;
    QString answer;
};

// Copies program to target with mode 0755 (creating the folders).
bool copyExecutable(const QString &program, const QString &target);
// The client inside the tools folder (copied on the first call).
QString path();
// The client in the build folder (refused by the watchdog).
QString outsidePath();
// options: the client's own ("user=<uid>:<gid>", "record=<service>").
Result call(const QString &client, const QString &objectPath, const QString &interface, const QString &method,
            const QStringList &arguments, Start start = Start::AsService, const QStringList &options = {},
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
//
// A client that stays after its answer, started as a service (ended by
// faketools::removeAll or by its pid).
// options: the client's own ("repeat=<n>", "user=..."); answers: how many to
// wait for.
Result startWaiting(const QString &client, const QString &objectPath, const QString &interface, const QString &method,
                    const QStringList &arguments, const QStringList &options = {}, int answers = 1);
// A call of the watchdog's main interface from the client inside.
Result callWatchdog(const QString &method, const QStringList &arguments);

} // namespace toolsclient

#pragma once

#include "testsupport/fakeprograms.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace ov::test {

// The README's run command (scripts/run, from OV_RUN_SCRIPT) on a temporary
// box root, as the tests run it (ov_use_run_command in cmake/OvTesting.cmake).
// The programs it installs are links in a folder of their own, named in
// OV_RUN_PROGRAMS ("<name>=<program>:..."), the watchdog being its test
// runner, whose reboot, log-off and network restart are recorded instead of
// done; the log-on state comes from a folder in which the test's own user is
// logged on at seat0; a stand-in nft is in front of PATH behind the command's
// own. The tests may run as root and must never change the machine.
class RunCommandBox
{
public:
    RunCommandBox();
    // A command still running (a failed test) gets SIGTERM as a user would
    // send it; what of the box outlives it is killed by pid.
    ~RunCommandBox();
    RunCommandBox(const RunCommandBox &) = delete;
    RunCommandBox &operator=(const RunCommandBox &) = delete;

    // False when a folder or link could not be made.
    bool isValid() const { return m_valid; }
    QString boxRoot() const { return m_folder.filePath(QStringLiteral("box")); }
    QString dataRoot() const { return boxRoot() + QStringLiteral("/opt/orvanta/data"); }

    // What the command gets: no display (so it starts Xvfb) and no Qt
    // platform (so the players draw on it), no session bus,
    // nothing to build, the program links, the log-on folder and free ports
    // for the web server.
    QProcessEnvironment environment() const;
    // Starts the command with env and waits for its "Ctrl-C stops the box";
    // said receives what it printed so far. False when it ended before. The
    // command runs in a process group of its own, as a terminal runs it.
    bool start(const QProcessEnvironment &env, QByteArray *said);
    // start() in its two steps, for commands started at the same moment:
    // launch returns once the command runs, waitForAnnouncement as start
    // does.
    bool launch(const QProcessEnvironment &env);
    bool waitForAnnouncement(QByteArray *said);
    QProcess &run() { return m_run; }
    // What a terminal does at Ctrl-C (SIGINT) or when it is closed (SIGHUP):
    // the signal goes to the command's whole process group.
    bool signalGroup(int signal) const;

    // The pid that owns com.orvanta.tools.<tool> on the box's bus; 0 when
    // none does.
    qint64 toolOwner(const QString &tool) const { return nameOwner(QStringLiteral("com.orvanta.tools.") + tool); }
    // The box's bus daemon; 0 when it does not answer.
    qint64 busDaemon() const { return nameOwner(QStringLiteral("org.freedesktop.DBus")); }
    // Every process that runs in this box (its ORVANTA_PATH_PREFIX).
    QList<qint64> processes() const;
    // The lines of every program's log (one folder each below the data
    // root's logs) that contain text, each after its program's name and ": ".
    QStringList logLines(const QString &text) const;
    // The calls that reached the stand-in nft: none must get past the
    // command's own.
    QStringList nftCalls() const { return m_fakes.nftCalls(); }

private:
    qint64 nameOwner(const QString &busName) const;

    QTemporaryDir m_folder;
    QTemporaryDir m_programs;
    QTemporaryDir m_logind;
    FakePrograms m_fakes;
    QProcess m_run;
    bool m_valid = false;
};

} // namespace ov::test

/*
 * Runs one player as a child process and turns its output into two records: the whole text, for
 * searching, and finished lines with their arrival times, for measuring. Everything arrives
 * through read(), which runs on the process's readyRead signal and again at the start of each
 * query, so callers need no event loop of their own to see fresh output. The waiting methods drive
 * the process themselves and stop early once it has ended. Settings are written to the database
 * separately, and control calls go over the session bus rather than through this object.
 */
#include "playerprocess.h"

#include "core/playerconfig.h"
#include "settings/settingkeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>

PlayerProcess::PlayerProcess(const QStringList &arguments, const QProcessEnvironment &environment,
                             const QStringList &wrapper)
{
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    // These players show no web content. Without the browser backend no
    // shared GL context loads Mesa's driver, whose unloading at exit would
    // hide memory from the sanitizer build's leak check.
    if (!env.contains(QStringLiteral("OV_PLAYER_BROWSER")))
        env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("0"));
#ifdef __SANITIZE_ADDRESS__
    // A player with a window loads Mesa's software driver, which is unloaded
    // at exit while memory it still points to is live: the leak check would
    // report it from an unknown module. Preloaded, the driver stays and its
    // memory is attributed to it.
    for (const QString &driver : {QStringLiteral("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"),
                                  QStringLiteral("/usr/lib/dri/swrast_dri.so")}) {
        if (QFile::exists(driver)) {
            env.insert(QStringLiteral("LD_PRELOAD"), driver);
            // Appended, so options the caller set are kept.
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
            break;
        }
    }
#endif
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Connected before the start, so that lines are stamped from the first one on.
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { read(); });
    // With the wrapper {ip, netns, exec, ns1} this starts "ip" with the arguments netns, exec,
    // ns1, the program and then the player's own.
    if (wrapper.isEmpty())
        m_process.start(program(), arguments);
    else
        m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{program()} + arguments);
}

PlayerProcess::~PlayerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString PlayerProcess::program()
{
    return qEnvironmentVariable("OV_PLAYER_PROGRAM");
}

// Blocks for up to 20 s without running the event loop; player output that comes meanwhile is
// stamped only when it is read afterwards. An answer without arguments gives an invalid QVariant.
QVariant PlayerProcess::control(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                                       QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.Control"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000).arguments().value(0);
}

void PlayerProcess::read()
{
    const QByteArray bytes = m_process.readAll();
    if (bytes.isEmpty())
        return;
    m_output += QString::fromLocal8Bit(bytes);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Kept as bytes until the newline is there, so a character split between two reads is decoded
    // whole. After "ab" and then "c\nd\ne", the lines "abc" and "d" both carry the second read's
    // time and "e" waits here.
    m_partial += bytes;
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append({now, QString::fromLocal8Bit(m_partial.left(end))});
        m_partial.remove(0, end + 1);
    }
}

// A last line still without its newline is not counted, though output() already holds it.
QList<qint64> PlayerProcess::timesOf(const QString &text)
{
    read();
    QList<qint64> times;
    for (const auto &line : qAsConst(m_lines)) {
        if (line.second.contains(text))
            times.append(line.first);
    }
    return times;
}

QString PlayerProcess::output()
{
    read();
    return m_output;
}

// Searches everything since the start, so text printed before the call counts at once.
bool PlayerProcess::waitForOutput(const QString &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        read();
        if (m_output.contains(text))
            return true;
        // Checked after the search, so text printed just before the exit is still found.
        if (m_process.state() == QProcess::NotRunning)
            return false;
        if (deadline.hasExpired()) {
            printStacks(text);
            return false;
        }
        // Short slices let the loop look at the state and deadline again: with 5000 ms left it
        // waits at most 200, with 50 left 50, and with 0 left 1.
        m_process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 200)));
    }
}

void PlayerProcess::printStacks(const QString &awaited)
{
    // A player that stalls says nothing of where: its threads' stacks go to
    // the test's error output, which the failure report of the suite shows.
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-p"),
                                      QString::number(m_process.processId()), QStringLiteral("-ex"),
                                      QStringLiteral("thread apply all bt")});
    // Can add up to 65 s to the caller's timeout.
    const bool ran = gdb.waitForStarted(5000) && gdb.waitForFinished(60000);
    if (!ran)
        gdb.kill();
    std::fprintf(stderr, "ovPlayer %lld printed no \"%s\"; its threads:\n%s\n", m_process.processId(),
                 qPrintable(awaited), ran ? gdb.readAll().constData() : "(no stack: gdb did not run)");
}

// A player ended by a crash or an unhandled signal also gives -1.
int PlayerProcess::waitForExit(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    // Collects what was printed up to the exit, for later queries.
    read();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void PlayerProcess::terminate()
{
    m_process.terminate();
}

void PlayerProcess::storeSettings(const QList<QPair<QString, QString>> &playerRows, const QString &boxId)
{
    PlayerConfig writer;
    QSqlQuery(writer.database()).exec(QStringLiteral("DELETE FROM settings"));
    // A failing QVERIFY leaves only this function; the calling test goes on, marked as failed.
    QVERIFY(writer.updateDbSetting(BOXID, boxId, QStringLiteral("common")));
    QList<QPair<QString, QString>> rows{{QStringLiteral("LOGLEVEL"), QStringLiteral("DEBUG")},
                                        {QStringLiteral("LOGRULES"), QStringLiteral("main.debug=true")}};
    // Written after the defaults, so a caller's LOGLEVEL is stored last.
    rows += playerRows;
    for (const auto &row : rows)
        QVERIFY(writer.updateDbSetting(row.first, row.second, QStringLiteral("Player")));
}

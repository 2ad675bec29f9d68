#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// One ovPlayer process of a test, with its log lines on standard output
// (the logger's child mode) collected as they come.
class PlayerProcess
{
public:
    // With a wrapper (such as "ip netns exec <name>"), the wrapper runs the
    // program; it must replace itself by it.
    PlayerProcess(const QStringList &arguments, const QProcessEnvironment &environment,
                  const QStringList &wrapper = {});
    ~PlayerProcess();

    // True once a line containing text was printed; false after timeoutMs
    // (then the player's thread stacks go to standard error) or when the
    // process ended without it.
    // A sanitizer build on a loaded machine may take many seconds to start a player.
    bool waitForOutput(const QString &text, int timeoutMs = 30000);
    // The exit code, or -1 when it did not end within timeoutMs.
    int waitForExit(int timeoutMs = 15000);
    QString output();
    // When each line containing text arrived (ms since the epoch, by the
    // test's clock), in order. Lines are read as they come while the test's
    // event loop runs.
    QList<qint64> timesOf(const QString &text);
    qint64 pid() const { return m_process.processId(); }
    void terminate();

    // The settings every player of the tests starts with: a box id, debug
    // logging and the given rows of module "Player".
    static void storeSettings(const QList<QPair<QString, QString>> &playerRows = {},
                              const QString &boxId = QStringLiteral("test-box"));
    static QString program();
    // The answer of a method of the first player's control interface, over
    // the test's session bus.
    static QVariant control(const QString &method, const QVariantList &arguments = {});

private:
    void printStacks(const QString &awaited);

    void read();

    QProcess m_process;
    QString m_output;
    QByteArray m_partial;
    QList<QPair<qint64, QString>> m_lines;
};

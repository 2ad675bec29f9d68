#pragma once

#include "addons/addon.h"

#include <QLoggingCategory>
#include <QStringList>

class QProcess;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcExecAddon)

// An external program the tool starts and, with KeepAlive, starts again 5 s
// after each end. Sub type "Blocking" waits for the program's end (at most
// 30 s); every other sub type leaves it running ("Oneshot"). With ForceChild
// the watchdog is asked to end the program once the tool has gone.
//
// The program runs in the addon's working folder (DATA/addons/<tool>/<name>)
// with CONFIG_DIR set to its configuration folder
// (ROOT/addonConfigs/<tool>/<name>); <tool> is the starting program, also
// for common addons. Its output is logged as info messages.
//
// Main thread only: the process's signals and the restart timer arrive in its
// event loop. Deleting the addon ends a still running program.
class ExecAddon : public Addon
{
    Q_OBJECT

public:
    ExecAddon(QObject *parent, const QString &name, const QString &file, const QString &subType,
              const QString &arguments, bool keepAlive, bool forceChild);
    ~ExecAddon() override;

    QString arguments() const { return m_arguments; }
    bool keepAlive() const { return m_keepAlive; }
    bool forceChild() const { return m_forceChild; }
    QProcess *process() const { return m_process; }

    // A start is due after the restart delay (the program ended, or a start
    // failed, with KeepAlive).
    bool restartPending() const;

    // Test seam: the restart delay (5000 ms).
    static void setRestartDelayForTesting(int milliseconds);

protected:
    // Starts the program. False when the file is empty, the program could
    // not be started or, for "Blocking", is still running after 30 s.
    // Blocks up to 3 s for the start, and up to 30 s more for "Blocking".
    bool loadAddonImplementation() override;

private slots:
    void forwardStdOutput();
    void forwardStdError();
    void revive();
    void restart();

private:
    bool isBlocking() const;
    bool restartsAfterEnd() const { return m_keepAlive && !isBlocking(); }
    void requestWatch();

    QString m_arguments;
    bool m_keepAlive;
    bool m_forceChild;
    QProcess *m_process;
    QTimer *m_restartTimer;
};

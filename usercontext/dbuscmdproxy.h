#pragma once

#include <QDBusContext>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(lcDbusCmdProxy)

// The commands of the interactive session, exported at "/Cmd": a terminal, a
// file browser, and the placement of a process's main window on the
// session's display. Every call is first checked against its sender: only a
// program of the install root's tools folder running as root, the tools' user
// or this program's own user is served; any other gets an AccessDenied error
// and nothing happens. Main thread only.
class DBusCmdProxy : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovUserContext.Cmd")

public:
    explicit DBusCmdProxy(QObject *parent = nullptr);

public slots:
    void requestShell();
    void requestFileBrowser();
    bool setMainWindowPosition(int pid, bool topmost, bool fullscreen, int x, int y, int width, int height);
    bool makeMainWindowTopmost(int pid);
    bool placeMainWindowOnForeground(int pid);
    bool restoreMainWindow(int pid);

private:
    // False (and the error reply sent) when the sender may not use the
    // commands.
    bool callerAllowed();
};

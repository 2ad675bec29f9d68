#pragma once

#include <QObject>
#include <QString>

// Opens the system's own network and audio settings and a terminal for the
// technician at the box; failures come back as signals for the page's banner.
class ProcessHandler : public QObject
{
    Q_OBJECT

public:
    explicit ProcessHandler(QObject *parent = nullptr);

    Q_INVOKABLE void startNetworkSettings();
    Q_INVOKABLE void startAudioSettings();
    Q_INVOKABLE void startTerminal();

signals:
    // No program of the tool is installed.
    void noSuchFile();
    // The tool's program was found but did not start.
    void errorExec(const QString &execPath);

private:
    void start(int toolId);
};

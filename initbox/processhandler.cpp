/*
 * Each public call hands a tool id to start(), which tries to launch it and looks the command up
 * only after a failure, to tell a tool that is not installed from one that did not start.
 */
#include "initbox/processhandler.h"

#include "system/systemtools.h"

ProcessHandler::ProcessHandler(QObject *parent)
    : QObject(parent)
{
}

void ProcessHandler::startNetworkSettings()
{
    start(SystemTool::NetworkSettings);
}

void ProcessHandler::startAudioSettings()
{
    start(SystemTool::AudioSettings);
}

void ProcessHandler::startTerminal()
{
    start(SystemTool::Terminal);
}

void ProcessHandler::start(int toolId)
{
    if (startSystemTool(toolId, false))
        return;
    const SystemToolCommand found = findSystemToolCommand(toolId);
    if (found.isEmpty())
        emit noSuchFile();
    else
        emit errorExec(found.program);
}

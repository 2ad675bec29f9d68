#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The fake web-view program and screenshot utility (fake_displaytool) in the
// test box's tools folder, and what their starts logged.
namespace displaytools {

// Copies the helper in as tools/current/ovWeb/ovWeb and
// tools/current/ovScreenUtils/ovScreenUtils and points its log at a file of
// the box (FAKE_DISPLAYTOOL_LOG, inherited by children).
bool install();

struct Start
{
    QString tool;
    qint64 pid = 0;
    QStringList arguments;
};

QList<Start> starts();
// Forgets what was logged so far.
void clearLog();
// Kills every logged start that still runs: a program that ends leaves its
// black screens to the watchdog, which the fake one does not do.
void killAll();
// The process runs (and is no zombie).
bool isRunning(qint64 pid);

} // namespace displaytools

/*
 * Each run reads a bar-separated list of names afresh and has the processes of each name killed,
 * logging just the names for which the kill reports success.
 */
#include "overseer/drwatsonworker.h"

#include "overseer/overseerconfig.h"
#include "system/processes.h"

Q_LOGGING_CATEGORY(lcDrWatsonWorker, "worker.drwatson")

DrWatsonWorker::DrWatsonWorker(QObject *parent)
    : QObject(parent)
{
}

void DrWatsonWorker::doWork()
{
    // Read at every run: the agent may change the setting while we run.
    m_processNames = OverseerConfig::instance()
                         ->getString(QStringLiteral("WATSON_PROCESSES"))
                         .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // qAsConst keeps the loop from detaching the member list, which may share its data with copies
    // returned by processNames().
    for (const QString &name : qAsConst(m_processNames)) {
        if (SystemSpecific::killProcessesByName(name.toUtf8()))
            qCInfo(lcDrWatsonWorker, "Watson process '%s' found and terminated", qUtf8Printable(name));
    }
}

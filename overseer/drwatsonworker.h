#pragma once

#include "overseer/worker.h"

#include <QLoggingCategory>
#include <QObject>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcDrWatsonWorker)

// Ends the crash-reporting programs named in WATSON_PROCESSES (bar-separated)
// whenever they run, so that no report dialog sits in front of the player.
// Names are matched exactly against the executable's name; empty parts are
// skipped, because an empty name would stand for every process. Runs on the
// main thread, once at start and then every 5000 ms.
class DrWatsonWorker : public QObject, public Worker
{
    Q_OBJECT
public:
    explicit DrWatsonWorker(QObject *parent = nullptr);

    void doWork() override;

    // The names read at the last run.
    QStringList processNames() const { return m_processNames; }

private:
    QStringList m_processNames;
};

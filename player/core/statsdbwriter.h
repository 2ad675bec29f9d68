#pragma once

#include "stores/anmmessage.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class QThread;
class StatsWriter;

// The player's statistics and notification writes, run one after another on
// a thread of their own ("StatsDb", lowest priority), each on that thread's
// own connection to stats.db (anm.db for notifications). A slow or locked
// database delays only that thread. Callers reach the slots through queued
// connections; writeAnmMessage may also be called directly from any thread.
//
// One per process, created on first use (thread-safe) and never deleted. At
// an orderly exit, and at the latest as the application object goes, the
// writes still queued are finished (bounded in time, in one transaction)
// before the thread stops.
class StatsDbWriter : public QObject
{
    Q_OBJECT

public:
    static StatsDbWriter *instance();
    // The writer's thread (null before the first instance() call).
    static QThread *writerThread();

    // Finishes every write queued before the call, waiting at most
    // timeoutMs, then stops the thread. True when all were finished. Run by
    // the orderly exit; later writes are dropped.
    static bool drain(int timeoutMs);

public slots:
    void writeHeartbeatForScreen(int screenNr);
    void writeFlashSelect(int screenId, int spotId, const QString &filename, const QString &content);
    void writeSimpleStatistic(const QString &line);
    void writeSpotPlaytime(int screenId, int spotId, const QDateTime &startingTime, const QString &content,
                           bool success);
    void writeAnmMessage(const AnmMessage &messageInfo);

private:
    StatsDbWriter() = default;
    // The store on this thread; inside one transaction once the exit asked
    // for the queue to be finished.
    StatsWriter *store();

    bool m_inBatch = false;
};

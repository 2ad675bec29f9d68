#pragma once

#include <QSqlDatabase>

// How long a write to the shared stores waits for another program's write
// lock: programs write these stores in bursts (the agent's checks, a player
// with many web spots), and a report given up after the driver's default of
// 5 s under such a burst would be lost.
constexpr int writerWaitMs() { return 30000; }

// Sets the wait on a connection that is not open yet.
inline void waitLongForWriters(QSqlDatabase db)
{
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(writerWaitMs()));
}

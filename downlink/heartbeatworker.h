#pragma once

#include "downlink/timedworker.h"

// Sends the players' heartbeats from the statistics store to the server
// (I_SEND_PLAYER_HEARTBEAT). Online only, on the worker thread.
class HeartBeatWorker : public TimedWorker
{
    Q_OBJECT

public:
    HeartBeatWorker(QObject *parent, int intervalSeconds);
    ~HeartBeatWorker() override;

public slots:
    void run() override;
};

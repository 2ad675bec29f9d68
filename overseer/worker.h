#pragma once

#include <QObject>

// What main drives in each of the watchdog's workers: one run of its work,
// by a timer, a thread's start or directly.
class Worker
{
public:
    virtual ~Worker() = default;
    virtual void doWork() = 0;
};

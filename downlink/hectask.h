#pragma once

#include "downlink/actiontype.h"

#include <QLoggingCategory>
#include <QObject>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcHecTask)

// One download job of the action list: the work and the action code that
// asked for it. Construction files the task with the process-wide
// QueueManager, which owns it from then on: the task either runs on a thread
// of its own (at most one per type at a time) and deletes itself after its
// work, or is discarded at once because its type is busy; the server repeats
// an unconfirmed action, so a discarded download comes back later.
//
// The work runs with nothing locked and must use only objects of its own
// (its own server client). It should end when its thread is asked to stop
// (QThread::isInterruptionRequested).
class HECTask : public QObject
{
    Q_OBJECT

public:
    // The pointer must not be used after construction.
    HECTask(QObject *parent, ActionType type, std::function<void()> functor);
    ~HECTask() override;

    ActionType type() const { return m_type; }
    // Runs the work; on the task's thread.
    void run() { m_functor(); }

private:
    std::function<void()> m_functor;
    const ActionType m_type;
};

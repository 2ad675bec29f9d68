/*
 * A task hands itself to the QueueManager while it is being constructed.
 */
#include "downlink/hectask.h"

#include "downlink/queuemanager.h"

Q_LOGGING_CATEGORY(lcHecTask, "hectask")

HECTask::HECTask(QObject *parent, ActionType type, std::function<void()> functor)
    : QObject(parent)
    , m_functor(std::move(functor))
    , m_type(type)
{
    // Must stay last: the task can be started or discarded from here on, so the work and the type
    // have to be set.
    QueueManager::instance()->addTask(this);
}

HECTask::~HECTask()
{
    qCDebug(lcHecTask, "~HECTask of type %d", int(m_type));
}

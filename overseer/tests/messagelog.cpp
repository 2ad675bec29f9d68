/*
 * Routes the Qt messages of the process through one static handler, which stores them in the
 * MessageLog that `current` points to, for a test to query afterwards. The constructor installs
 * the handler and the destructor puts the earlier one back, both under the mutex that the handler
 * and the queries also take.
 */
#include "messagelog.h"

#include <QMutex>

namespace {

MessageLog *current = nullptr;
// Recursive because onMessage runs with the lock held and may itself log or call texts() or
// count().
QRecursiveMutex mutex;

} // namespace

MessageLog::MessageLog()
{
    QMutexLocker locker(&mutex);
    current = this;
    m_previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    QMutexLocker locker(&mutex);
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker locker(&mutex);
    if (!current)
        return;
    const Entry entry{type, QString::fromLatin1(context.category ? context.category : ""), text};
    if (current->onMessage)
        current->onMessage(entry);
    current->m_entries.append(entry);
    if (current->m_previous)
        current->m_previous(type, context, text);
}

QStringList MessageLog::texts(QtMsgType type, const QString &part) const
{
    QMutexLocker locker(&mutex);
    QStringList result;
    for (const Entry &entry : m_entries)
        if (entry.type == type && entry.text.contains(part))
            result.append(entry.text);
    return result;
}

int MessageLog::count(const QString &part) const
{
    QMutexLocker locker(&mutex);
    int n = 0;
    for (const Entry &entry : m_entries)
        n += entry.text.contains(part) ? 1 : 0;
    return n;
}

void MessageLog::clear()
{
    QMutexLocker locker(&mutex);
    m_entries.clear();
}

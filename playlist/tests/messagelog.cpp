/*
 * Hooks Qt's message handler for the lifetime of one object and appends each message's type and
 * text to its list. Qt takes a plain function pointer, so handler finds the object through
 * s_current. The destructor first puts the previous handler back and then clears that pointer.
 */
#include "messagelog.h"

#include <QStringList>

namespace {
MessageLog *s_current = nullptr;
}

MessageLog::MessageLog()
{
    s_current = this;
    m_previous = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (s_current)
        s_current->m_messages.append({type, text});
}

int MessageLog::count(QtMsgType type, const QString &text) const
{
    int n = 0;
    for (const auto &message : m_messages)
        n += (message.first == type && message.second == text) ? 1 : 0;
    return n;
}

int MessageLog::count(const QString &text) const
{
    int n = 0;
    for (const auto &message : m_messages)
        n += message.second == text ? 1 : 0;
    return n;
}

QStringList MessageLog::texts() const
{
    QStringList result;
    for (const auto &message : m_messages)
        result.append(message.second);
    return result;
}

/*
 * Tells single reports from those that can continue, by looking them up in a fixed list.
 */
#include "stores/anmmessage.h"

AnmMessage::AnmMessage(qint32 module, qint32 eventCode, qint32 severity)
    : m_module(module)
    , m_eventCode(eventCode)
    , m_severity(severity)
{
}

bool AnmMessage::isCached() const
{
    for (const AnmMessage &predefined : predefinedAnmMessages()) {
        // Severity is not compared: a message (1, 1, 20) also matches the predefined (1, 1, 10).
        if (predefined.module() == m_module && predefined.eventCode() == m_eventCode)
            return false;
    }
    return true;
}

const QList<AnmMessage> &predefinedAnmMessages()
{
    static const QList<AnmMessage> messages{AnmMessage(0, 6, 10), AnmMessage(1, 1, 10), AnmMessage(6, 8, 0)};
    return messages;
}

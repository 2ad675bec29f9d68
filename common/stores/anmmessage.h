#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One report of a notification (a condition the server should know of: a
// disk running full, a sensor above its limit, a failed download), as the
// programs hand it to AnmWriter. A plain value.
class AnmMessage
{
public:
    // Both texts empty, tableId 0, not handled.
    AnmMessage(qint32 module, qint32 eventCode, qint32 severity);
    // Module, event code and severity 0: what a queued signal constructs
    // before it copies the real message in.
    AnmMessage() : AnmMessage(0, 0, 0) {}

    // The reporting part of the system (0 player, 1 watchdog, 2 and 6 agent).
    qint32 module() const { return m_module; }
    // The kind of condition within the module.
    qint32 eventCode() const { return m_eventCode; }
    // 0 error, 10 warning, 20 back to normal.
    qint32 severity() const { return m_severity; }
    // What the condition is about; part of the notification's identity.
    QString eventParameter() const { return m_eventParameter; }
    // Details as "key=value" pairs separated by ";".
    QString eventValues() const { return m_eventValues; }
    // A writer's reference (the id of a downloaded file), 0 when none.
    qint64 tableId() const { return m_tableId; }
    // This report says the condition is solved.
    bool isHandled() const { return m_handled; }

    void setSeverity(qint32 severity) { m_severity = severity; }
    void setEventParameter(const QString &parameter) { m_eventParameter = parameter; }
    void setEventValues(const QString &values) { m_eventValues = values; }
    void setTableId(qint64 tableId) { m_tableId = tableId; }
    void setHandled(bool handled) { m_handled = handled; }

    // False for the kinds of the predefined notifications (same module and
    // event code), which are single reports that never continue.
    bool isCached() const;

private:
    qint32 m_module;
    qint32 m_eventCode;
    qint32 m_severity;
    QString m_eventParameter;
    QString m_eventValues;
    qint64 m_tableId = 0;
    bool m_handled = false;
};

// (0, 6, 10), (1, 1, 10) and (6, 8, 0): made once, shared by all threads.
const QList<AnmMessage> &predefinedAnmMessages();

Q_DECLARE_METATYPE(AnmMessage)

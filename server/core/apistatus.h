#pragma once

#include <QMetaType>
#include <QString>

// The outcome of one API command: an HTTP status code (0: no reply), its
// upper-case code name, the reason phrase of the status line and a message
// for people. Texts a handler leaves empty are filled from fixed tables
// keyed by the code; texts it gives are kept. A plain copyable value.
class ApiStatus
{
public:
    ApiStatus(int code = 200, const QString &name = QString(), const QString &message = QString());
    ApiStatus(int code, const QString &name, const QString &reasonPhrase, const QString &message);

    int code() const { return m_code; }
    QString name() const { return m_name; }
    QString reasonPhrase() const { return m_reasonPhrase; }
    QString message() const { return m_message; }

    // code < 300 (so 0, no reply, counts as success); failed() is its opposite.
    bool succeeded() const { return m_code < 300; }
    bool failed() const { return !succeeded(); }

private:
    void fillEmptyTexts();

    int m_code;
    QString m_name;
    QString m_reasonPhrase;
    QString m_message;
};

Q_DECLARE_METATYPE(ApiStatus)

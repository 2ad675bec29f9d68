#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>

// The parameters of one player command, from a REST request (its
// requestParameters) or a WebSocket message (the members of "Data"). Names
// are matched exactly.
class CommandParameters
{
public:
    explicit CommandParameters(const QJsonObject &values);
    static CommandParameters fromRequestParameters(const QVariantMap &parameters);

    bool has(const QString &name) const { return m_values.contains(name); }
    QJsonValue value(const QString &name) const { return m_values.value(name); }
    bool isAbsentOrNull(const QString &name) const;

    // An integer: a JSON number without a fraction, or a text holding a
    // decimal integer (blanks around it and a sign allowed), within 32 bits.
    // An absent parameter gives fallback; false when it does not convert.
    bool integer(const QString &name, int fallback, int *result) const;
    // True for JSON true, a non-zero number, or a text other than "", "0"
    // and "false" (any case); absent: fallback.
    bool boolean(const QString &name, bool fallback) const;
    // A text (numbers and booleans as their JSON text); absent: fallback.
    QString text(const QString &name, const QString &fallback = QString()) const;

    static bool toInteger(const QJsonValue &value, int *result);
    static bool toBoolean(const QJsonValue &value);

private:
    QJsonObject m_values;
};

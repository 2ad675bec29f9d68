/*
 * Converts loosely typed command parameters into integers, booleans and texts. Both sources end up
 * in one JSON object, so a number may arrive as 5 or as "5" and the converters accept either. The
 * named getters test for presence first and use the fallback only for an absent name; a null that
 * is present goes through the conversion.
 */
#include "player/commandparameters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

CommandParameters::CommandParameters(const QJsonObject &values)
    : m_values(values)
{
}

CommandParameters CommandParameters::fromRequestParameters(const QVariantMap &parameters)
{
    return CommandParameters(QJsonObject::fromVariantMap(parameters));
}

// Treats an explicit null like a missing name, which has() does not: for {"splitNr": null} has()
// is true and this is true as well.
bool CommandParameters::isAbsentOrNull(const QString &name) const
{
    const QJsonValue value = m_values.value(name);
    return value.isUndefined() || value.isNull();
}

// Writes *result only on success.
bool CommandParameters::toInteger(const QJsonValue &value, int *result)
{
    // The range test must come before the cast, since casting a double that does not fit an int is
    // undefined. 2.0 passes; 2.5 and 2147483648 are refused.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::floor(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return false;
        *result = static_cast<int>(number);
        return true;
    }
    if (!value.isString())
        return false;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.toString().trimmed();
    if (!decimal.match(text).hasMatch())
        return false;
    // The pattern checks only the form; ok catches overflow, as for "2147483648".
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        *result = number;
    return ok;
}

bool CommandParameters::toBoolean(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    // The text is not trimmed, so " 0" is true. Null, arrays and objects fall through to false.
    if (value.isString()) {
        const QString text = value.toString();
        return !text.isEmpty() && text != QLatin1String("0")
            && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return false;
}

// A null that is present fails instead of giving the fallback.
bool CommandParameters::integer(const QString &name, int fallback, int *result) const
{
    if (!has(name)) {
        *result = fallback;
        return true;
    }
    return toInteger(m_values.value(name), result);
}

bool CommandParameters::boolean(const QString &name, bool fallback) const
{
    return has(name) ? toBoolean(m_values.value(name)) : fallback;
}

QString CommandParameters::text(const QString &name, const QString &fallback) const
{
    if (!has(name))
        return fallback;
    const QJsonValue value = m_values.value(name);
    if (value.isString())
        return value.toString();
    // 17 significant digits keep a double's exact value: 5 becomes "5", 0.1 becomes
    // "0.10000000000000001".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QString();
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

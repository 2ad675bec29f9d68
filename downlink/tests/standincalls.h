#pragma once

#include "testsupport/contentserver.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// Reading what the content-server stand-in's SOAP side decoded, and
// scripting its answers, for the agent's tests.

// A scenario answering the operations' results as given ("\"Op\":{...}").
inline QByteArray results(const QByteArray &operations)
{
    return "{\"mode\":\"soap\",\"results\":{" + operations + "}}";
}

// The JSON arguments of every call of `operation` the stand-in decoded, oldest first.
inline QList<QJsonValue> decodedCalls(const ov::test::ContentServer &server, const QString &operation)
{
    QList<QJsonValue> calls;
    const QByteArray prefix = operation.toLatin1() + ' ';
    for (const QByteArray &line : server.decoded().split('\n')) {
        if (line.startsWith(prefix))
            calls.append(QJsonDocument::fromJson("{\"a\":" + line.mid(prefix.size()) + "}").object().value(
                    QStringLiteral("a")).toArray().at(0));
    }
    return calls;
}

inline QJsonObject lastCall(const ov::test::ContentServer &server, const QString &operation)
{
    const QList<QJsonValue> calls = decodedCalls(server, operation);
    return calls.isEmpty() ? QJsonObject() : calls.last().toObject();
}

// A single element PHP may give as an object or as a one-element array.
inline QJsonArray asArray(const QJsonValue &value)
{
    if (value.isArray())
        return value.toArray();
    return value.isUndefined() || value.isNull() ? QJsonArray() : QJsonArray{value};
}

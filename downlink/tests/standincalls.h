#pragma once

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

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

// When (ms, the stand-in's clock) each request whose body holds `text` arrived.
inline QList<qint64> arrivalTimes(const ov::test::ContentServer &server, const QString &text)
{
    QList<qint64> times;
    for (const QJsonObject &record : server.requestRecords()) {
        if (record.value(QStringLiteral("body")).toString().contains(text))
            times << qint64(record.value(QStringLiteral("timeMs")).toDouble());
    }
    return times;
}

// The agent's settings pointed at the stand-in under the box id "box-1", and
// a client of its Headend service.
inline std::unique_ptr<DLNetClient> clientForStandIn(const ov::test::ContentServer &server)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    config->setLocalValue(BOXID, QStringLiteral("box-1"));
    config->setLocalValue(SERVER, server.hostAndPort());
    config->setLocalValue(HTTPS, false);
    return std::make_unique<DLNetClient>(server.endpoint(), config);
}

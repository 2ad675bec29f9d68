#pragma once

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/privatebus.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

// Reading what the content-server stand-in's SOAP side decoded, scripting
// its answers, and pointing the agent at it, for the agent's tests.

// A scenario answering the operations' results as given ("\"Op\":{...}").
inline QByteArray results(const QByteArray &operations)
{
    return "{\"mode\":\"soap\",\"results\":{" + operations + "}}";
}

// The JSON arguments of every call of `operation` the stand-in decoded, oldest first.
inline QList<QJsonValue> decodedCalls(const ov::test::ContentServer &server, const QString &operation)
{
    const QList<QJsonObject> calls = server.decodedCalls(operation);
    return QList<QJsonValue>(calls.cbegin(), calls.cend());
}

inline QJsonObject lastCall(const ov::test::ContentServer &server, const QString &operation)
{
    const QList<QJsonValue> calls = decodedCalls(server, operation);
    return calls.isEmpty() ? QJsonObject() : calls.last().toObject();
}

// A single element PHP may give as an object or as a one-element array.
inline QJsonArray asArray(const QJsonValue &value)
{
    return ov::test::ContentServer::asList(value);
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

// The agent's settings pointed at the stand-in under the box id "box-1".
inline void pointAgentAt(const ov::test::ContentServer &server)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    config->setLocalValue(BOXID, QStringLiteral("box-1"));
    config->setLocalValue(SERVER, server.hostAndPort());
}

// The agent's settings pointed at the stand-in, and a client of its Headend
// service.
inline std::unique_ptr<DLNetClient> clientForStandIn(const ov::test::ContentServer &server)
{
    pointAgentAt(server);
    DownlinkConfig *config = DownlinkConfig::instance();
    config->setLocalValue(HTTPS, false);
    return std::make_unique<DLNetClient>(server.endpoint(), config);
}

// What most agent tests start from: a private bus, the stand-in, and the
// agent's settings pointed at it. Answers what failed, empty when all is up:
//     const QString failed = startBusAndStandIn(m_bus, m_server);
//     QVERIFY2(failed.isEmpty(), qPrintable(failed));
inline QString startBusAndStandIn(std::unique_ptr<ov::test::PrivateBus> &bus, ov::test::ContentServer &server)
{
    bus = std::make_unique<ov::test::PrivateBus>();
    if (!bus->isRunning())
        return QStringLiteral("private bus: ") + bus->errorString();
    if (!server.start())
        return QStringLiteral("the content-server stand-in did not start");
    pointAgentAt(server);
    return QString();
}

/*
 * Carries a server time text through conversion, parsing and comparison to a possible change of
 * the clock, copies player details from a server call into the statistics store, and writes the
 * clock to a file. The functions keep no state of their own. Both server calls leave their failure
 * in the client, so it is read straight after the call. A failure ends in a return or a message;
 * the caller gets no result to check.
 */
#include "downlink/downlinkutil.h"

#include "base/paths.h"
#include "downlink/dlnetclient.h"
#include "headendtypes.h"
#include "localdb/statswriter.h"
#include "netclient/headendclient.h"
#include "platform/asidefile.h"
#include "runtime/logger.h"
#include "system/powerandtime.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>

Q_LOGGING_CATEGORY(lcDownlinkUtil, "util.misc")

namespace {

// The level is read at each call, so a change of it counts from the next message on.
bool verbose()
{
    return Logger::level() > 2;
}

} // namespace

// Finds the offset by counting back from the end of the fraction. "1234567+02:00" has 13
// characters, so positions 7, 8, 9, 11 and 12 give "+0200" and the colon at position 10 is
// dropped.
QString convertServerTime(const QString &serverTime)
{
    const QByteArray text = serverTime.toUtf8().left(35);
    const QList<QByteArray> parts = text.split('.');
    // Date and time to the second take 19 characters; the twentieth leaves room for a "Z" in a
    // text without a fraction.
    QByteArray converted = parts.first().left(20);
    if (parts.size() > 1) {
        const QByteArray &fraction = parts.at(1);
        const int length = fraction.size();
        // An offset takes six characters and follows at least one digit, so a shorter fraction
        // such as "123" cannot hold one.
        if (length < 7) {
            converted += "+0000";
        } else {
            // The sign, hours and minutes of a trailing "+hh:mm".
            for (const int position : {length - 6, length - 5, length - 4, length - 2, length - 1})
                converted += fraction.at(position);
        }
    }
    return QString::fromUtf8(converted);
}

void syncTimeWithServer(DLNetClient *client)
{
    // The fault flag speaks of the last call, so no other call on this client may come between. A
    // null answer without a fault goes on to the overload, which warns about it.
    const QString serverTime = client->getServerTime();
    // The call's fault was logged when it began to fail: no line per run while it goes on.
    if (serverTime.isNull() && client->lastCallFaulted()) {
        qCDebug(lcDownlinkUtil, "No server time. Skipping sync.");
        return;
    }
    syncTimeWithServer(serverTime);
}

void syncTimeWithServer(const QString &serverTime)
{
    if (serverTime.isNull()) {
        qCWarning(lcDownlinkUtil, "Error getting server time. Skipping sync.");
        return;
    }
    qCDebug(lcDownlinkUtil, "Got server time:    '%s'", qUtf8Printable(serverTime));
    const QString converted = convertServerTime(serverTime);
    qCDebug(lcDownlinkUtil, "Converted server time to '%s'", qUtf8Printable(converted));

    // The numeric offset makes the result independent of the local time zone: 14:03:09+0200
    // becomes 12:03:09 UTC before it is compared.
    const QDateTime parsed = QDateTime::fromString(converted, Qt::ISODate);
    if (!parsed.isValid())
        return;
    // 64-bit seconds: a 32-bit value would wrap in 2106 and turn a date
    // before 1970 into one far ahead.
    const qint64 server = parsed.toSecsSinceEpoch();
    qCDebug(lcDownlinkUtil, "Converted server time to '%lld'", server);

    const std::time_t local = std::time(nullptr);
    // localtime_r fills this local structure, whereas localtime would share a static one with
    // other threads. The parts serve the log line only.
    std::tm parts{};
    localtime_r(&local, &parts);
    qCDebug(lcDownlinkUtil, "Local time is:           '%ld'", long(local));
    qCDebug(lcDownlinkUtil, "Local time is  %02d:%02d:%02d on %4d-%02d-%02d with dst %d", parts.tm_hour,
            parts.tm_min, parts.tm_sec, parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_isdst);

    // A lead and a lag count alike. With a local time of 1000000, a server time of 1000300 leaves
    // the clock alone and 1000301 sets it.
    const qint64 diff = std::llabs(server - qint64(local));
    if (diff > maxServerTimeOffset) {
        qCWarning(lcDownlinkUtil,
                  "Server time differs from local time by more than allowed offset! (server=%lld, local=%ld, "
                  "diff=%lld, max=%d).",
                  server, long(local), diff, maxServerTimeOffset);
        SystemSpecific::setSystemTime(server);
        // Reads the clock again, since `local` still holds the value from before the change.
        if (verbose())
            qCInfo(lcDownlinkUtil, "Local time now is %ld.", long(std::time(nullptr)));
    } else if (verbose()) {
        qCInfo(lcDownlinkUtil,
               "Server time is within bounds of local time. (server=%lld, local=%ld, diff=%lld, max=%d).", server,
               long(local), diff, maxServerTimeOffset);
    }
}

QVariantMap playerInfo(const TNS__PlayerDetails &details)
{
    QString unit;
    // Any code but 1 and 2, zero included, ends as "Undefined", so the row is never left without a
    // unit.
    switch (int(details.temperatureUnit().type())) {
    case 1:
        unit = QStringLiteral("Celsius");
        break;
    case 2:
        unit = QStringLiteral("Fahrenheit");
        break;
    default:
        unit = QStringLiteral("Undefined");
    }
    return {
            {QStringLiteral("OfflineAllowed"),
             details.offlineAllowed() ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("Name"), details.name()},
            {QStringLiteral("BoxType"), QString::number(int(details.boxType().type()))},
            {QStringLiteral("City"), details.city()},
            {QStringLiteral("Country"), details.country()},
            {QStringLiteral("PostCode"), details.postCode()},
            {QStringLiteral("Address"), details.address()},
            {QStringLiteral("Hostname"), details.hostname()},
            {QStringLiteral("Email"), details.email()},
            {QStringLiteral("Fax"), details.fax()},
            {QStringLiteral("Phone"), details.phone()},
            {QStringLiteral("Latitude"), details.latitude()},
            {QStringLiteral("Longitude"), details.longitude()},
            {QStringLiteral("TemperatureUnit"), unit},
    };
}

QVariantMap playerProperties(const TNS__PlayerDetails &details)
{
    QVariantMap properties;
    const QList<TNS__KeyValuePair> pairs = details.additionalProperties().keyValuePair();
    // insert() replaces the value of a key already there, so of two pairs with the same key the
    // later one wins.
    for (const TNS__KeyValuePair &pair : pairs)
        properties.insert(pair.key(), pair.value());
    return properties;
}

void storePlayerDetails(HeadendClient *client)
{
    const TNS__PlayerDetails details = client->getPlayerDetails();
    // A failed call is no news about the player: the tables keep the last
    // answer instead of turning into the default record.
    if (!client->lastError().isEmpty())
        return;
    // The store is looked up after the call, so without one the fetched record is dropped. Both
    // writes use the same record, which keeps the two tables on one answer.
    StatsWriter *stats = StatsWriter::instance();
    if (!stats)
        return;
    stats->writePlayerInfo(playerInfo(details));
    stats->writePlayerProperties(playerProperties(details));
}

void writeLocalTimeFile()
{
    const long now = long(std::time(nullptr));
    const QString path = QString::fromStdString(paths::getTimeFile());
    if (verbose())
        qCInfo(lcDownlinkUtil, "Writing current local time '%ld' to '%s'.", now, qUtf8Printable(path));
    // Written aside and renamed into place: a link a member of the group
    // put in its place in the data root is replaced, never written through.
    if (!asidefile::write(QFile::encodeName(path).toStdString(), std::to_string(now))) {
        // Flushed so that the message appears at once even when standard output is buffered. The
        // caller is not told of the failure.
        std::printf("Error: Cannot write timestamp file '%s'!\n", qUtf8Printable(path));
        std::fflush(stdout);
    }
}

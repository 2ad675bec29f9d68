#pragma once

#include <QLoggingCategory>
#include <QVariantMap>
#include <QString>

class DLNetClient;
class HeadendClient;
class TNS__PlayerDetails;

Q_DECLARE_LOGGING_CATEGORY(lcDownlinkUtil)

// What the agent's loops and its entry share: the clock against the
// server's time, the player details in the statistics store, the time file.

// The maximum difference between the server's clock and ours, in seconds,
// before ours is set.
constexpr int maxServerTimeOffset = 300;

// The server's time text ("2019-05-27T14:03:09.1234567+02:00") as an ISO
// date with a numeric offset ("2019-05-27T14:03:09+0200"); a fraction without
// a trailing offset counts as UTC.
QString convertServerTime(const QString &serverTime);

// Sets the clock to the server's time when they differ by more than
// maxServerTimeOffset. A null text (the call failed) or one that does not
// read as a date leaves the clock alone. Blocks while the clock is set.
void syncTimeWithServer(const QString &serverTime);
// The same with the time the server answers now. On the client's thread;
// blocks for the call.
void syncTimeWithServer(DLNetClient *client);

// The playerinfo and playerprops rows of a player-details record.
QVariantMap playerInfo(const TNS__PlayerDetails &details);
QVariantMap playerProperties(const TNS__PlayerDetails &details);

// Fetches the player details and rewrites both tables; a failed call keeps
// what the tables hold. On the client's thread; blocks for the call.
void storePlayerDetails(HeadendClient *client);

// Writes the local clock into the time file (DATA/ovDownlink.time): decimal
// seconds since 1970, no line end.
void writeLocalTimeFile();

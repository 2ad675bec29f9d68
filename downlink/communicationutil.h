#pragma once

#include "downlink/serverversion.h"

#include <QLoggingCategory>
#include <QMap>
#include <QString>

class DLNetClient;
class HeadendClient;

Q_DECLARE_LOGGING_CATEGORY(lcCommunicationUtil)

namespace CommunicationUtil {

// The Headend endpoint from the settings HTTPS and SERVER. Any thread.
QString getServiceUrl();

// The server's version, asked of the server until major or minor is known and
// then kept for the life of the process. Callers share the worker thread.
ServerVersion getServerVersion(HeadendClient *client);

// Whether the server's version is at least `required`; a negative required
// part matches anything from there on.
bool serverVersionAtLeast(HeadendClient *client, const ServerVersion &required);

// Whether the server told its version (asking it when not known yet): a
// version test of an unknown version fails, yet says nothing of the server.
bool serverVersionKnown(HeadendClient *client);

// Test seam: forgets the cached version.
void resetServerVersionForTesting();

// The conversations below take the caller's client and run on the caller's
// thread (the worker thread); each blocks it for its server and bus calls.

// Settings from the server: stores them (a newer local change survives a
// partial transfer), applies the setup wizard's overrides, confirms the
// transfer and, unless noCommit, the settings action `token`, then restarts
// what the server's service list asks for. False, with nothing confirmed,
// when the request failed, the players are in secure spot mode (nothing is
// stored then) or the server did not take the transfer: the server sends the
// action again.
bool downloadConfigSettings(DLNetClient *client, bool noCommit, quint32 token);

// Sends the settings changed on the box (unsynced, from the server) and marks
// them synced once the server took them, unless they changed meanwhile.
// False only when there is no client, no usable settings store or the box
// has no identity yet.
bool uploadConfigSettings(DLNetClient *client);

// Takes on the box id the server holds pending: stops the other tools, stores
// the id (or the old one again when the server does not confirm it), reboots
// unless a delay is set and ends the program with 0. Only an empty pending id
// or a transfer the server refuses leave everything as it is.
void changeBoxId(DLNetClient *client);

// The power and status of screens 1 and 2 as the display controller reports
// them; nothing is sent when it is not on the bus or a query fails.
void sendScreenStatus(DLNetClient *client);

// The next part of every tool's log folder that is not done in
// `uploadState` (tool name -> done; the caller keeps it for one upload cycle
// and clears it when a new cycle begins). True when a folder has more lines.
bool sendLogFiles(DLNetClient *client, QMap<QString, bool> &uploadState);

// The pending days of the statistics of `type` up to yesterday; only "select"
// has such files.
void uploadCsvFiles(const QString &type, DLNetClient *client);

// The next batch of spot play times when SPOT_PLAYTIMES is on; true when more
// wait.
bool uploadSpotPlaytimes(DLNetClient *client);

} // namespace CommunicationUtil

#pragma once

// The players' ports when their settings rows (module "Player") are absent:
// the players' defaults table and the watchdog, which opens the firewall
// for them, share them.
namespace playerports {

constexpr int kSyncUdpPort = 56987; // SYNC_UDP_PORT
constexpr int kNoSyncGroup = -1; // SYNC_GROUP: the player syncs with nobody
// Remote debugging of the web engine listens on this plus the screen number
// (1 for the first screen).
constexpr int kRemoteDebuggingBasePort = 23653;

} // namespace playerports

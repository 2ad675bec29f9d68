/*
 * Makes an address and port pair comparable and hashable, so that it can be the key of a QHash.
 */
#pragma once

#include <QHash>
#include <QHostAddress>

// A connected WebSocket client: its address and port.
struct Peer
{
    QHostAddress address;
    quint16 port = 0;

    bool operator==(const Peer &other) const { return address == other.address && port == other.port; }
    bool operator!=(const Peer &other) const { return !(*this == other); }
};

inline uint qHash(const Peer &peer, uint seed = 0)
{
    // The multiplier is odd, so different ports of one address never share a hash.
    return qHash(peer.address, seed) ^ (uint(peer.port) * 0x9e3779b9u);
}

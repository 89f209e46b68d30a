#pragma once

#include <QList>
#include <QString>

namespace velmo::connectivity {

// A kind of network connection. Lists of kinds are kept in this order (see normalizedConnections).
// `None` is a positive "no connection"; an empty list means that nothing could tell.
enum class ConnectionKind {
    Wifi,
    Ethernet,
    Mobile,
    Bluetooth,
    Vpn,
    Other,
    None,
};

// "wifi", "ethernet", "mobile", "bluetooth", "vpn", "other", "none"
QString connectionKindName(ConnectionKind kind);
// "[wifi, ethernet]"; "[]" for the empty (unknown) list.
QString describeConnections(const QList<ConnectionKind> &connections);

// Each kind once, in the enumeration's order, so two readings of the same connections compare
// equal whatever order the system listed them in.
QList<ConnectionKind> normalizedConnections(QList<ConnectionKind> connections);

} // namespace velmo::connectivity

#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace velmo::connectivity {

// What the main routing table says of the interfaces: those that carry a default route, and
// those that carry any route through a gateway (a default route, or a host route such as the one
// a VPN client keeps to its server through the link beneath it).
struct MainTableRoutes {
    QSet<QString> defaultRoutes;
    QSet<QString> gatewayRoutes;

    friend bool operator==(const MainTableRoutes &, const MainTableRoutes &) = default;
};

// The main routing table, IPv4 and IPv6, as the kernel answers a netlink route dump: unicast
// routes, each by its output interface or each live next hop of a multipath route. Routes of
// other tables (policy routing, VRFs) do not count: traffic takes them only for the packets a
// rule sends there. None when the dump cannot be had (no netlink socket, the kernel refused or
// did not answer in time).
std::optional<MainTableRoutes> dumpMainTableRoutes();

} // namespace velmo::connectivity

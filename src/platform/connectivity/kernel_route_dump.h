#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace velmo::connectivity {

// The interfaces that carry a default route of the main routing table, IPv4 and IPv6, as the
// kernel answers a netlink route dump: unicast routes with no destination prefix, their output
// interface or each live next hop of a multipath route. Routes of other tables (policy routing,
// VRFs) do not count: traffic takes them only for the packets a rule sends there. None when the
// dump cannot be had (no netlink socket, the kernel refused or did not answer in time).
std::optional<QSet<QString>> dumpMainTableDefaultRoutes();

} // namespace velmo::connectivity

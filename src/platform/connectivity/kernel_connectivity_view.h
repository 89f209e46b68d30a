#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velmo::connectivity {

// One interface that carries traffic by the kernel's routing table.
struct KernelLink {
    QString interface;
    ConnectionKind kind = ConnectionKind::Ethernet;

    friend bool operator==(const KernelLink &, const KernelLink &) = default;
};

// Where the default routes come from: the names of the interfaces that carry one, or none
// when they cannot be read.
using DefaultRouteReader = std::function<std::optional<QSet<QString>>()>;

// The system's: the main routing table by a netlink dump (dumpMainTableDefaultRoutes), and
// procfs under "/" only where the dump cannot be had.
DefaultRouteReader systemDefaultRoutes();

// The default routes in <root>/proc/net/route (IPv4, main table only) and
// <root>/proc/net/ipv6_route (IPv6, every table alike: the file does not say which); none when
// neither file can be read. Only for where no netlink dump can be had, and for made-up trees.
std::optional<QSet<QString>> procfsDefaultRoutes(const QString &root);

// The kind of the interface whose sysfs entry is `device` (<root>/sys/class/net/<interface>),
// checked in this order: wireless (a "wireless" or "phy80211" entry, or DEVTYPE=wlan) is Wi-Fi;
// DEVTYPE=wwan is mobile; DEVTYPE=bluetooth (a tethering PAN) is Bluetooth; a tun or tap device
// (a "tun_flags" entry), DEVTYPE=wireguard or a tunnel's link type is VPN; PPP (a modem, a
// dial-up line) is other; any other Ethernet-type link (bridges, bonds, VLANs, veth) is
// Ethernet; the rest is other.
ConnectionKind kindOfLink(const QString &device);

// The interfaces that are up and carry a default route (from `routes`), each with its kind from
// <root>/sys/class/net/<interface> (kindOfLink); loopback never counts. Sorted by interface name.
// None when the kernel's view cannot be read: no network class in sysfs, or no routes.
// `root` is "/" on the system; tests pass a made-up tree.
std::optional<QList<KernelLink>> readDefaultRouteLinks(const QString &root, const DefaultRouteReader &routes);

// The connection list of such a reading: unreadable is the empty (unknown) list, no link [none].
QList<ConnectionKind> connectionsFromLinks(const std::optional<QList<KernelLink>> &links);

} // namespace velmo::connectivity

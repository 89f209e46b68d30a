#pragma once

#include "platform/connectivity/connection_kind.h"
#include "platform/connectivity/kernel_link_dump.h"
#include "platform/connectivity/kernel_route_dump.h"

#include <QList>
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

// Where the main table's routes come from; none when they cannot be read.
using RouteReader = std::function<std::optional<MainTableRoutes>()>;
// Where the links' kinds and lower links come from; empty when they cannot be read (the kinds
// then come from sysfs alone).
using LinkInfoReader = std::function<LinkInfos()>;

// The system's: the main routing table by a netlink dump (dumpMainTableRoutes), and procfs
// under "/" only where the dump cannot be had.
RouteReader systemRoutes();
// The system's: a netlink link dump (dumpLinkInfos).
LinkInfoReader systemLinkInfos();

// The routes in <root>/proc/net/route (IPv4, main table only) and <root>/proc/net/ipv6_route
// (IPv6, every table alike: the file does not say which); none when neither file can be read.
// Only for where no netlink dump can be had, and for made-up trees.
std::optional<MainTableRoutes> procfsRoutes(const QString &root);

// The interfaces that are up and carry a default route (from `routes`), and, when one of them
// is a VPN, those that carry a route through a gateway: a VPN client holding the default route
// still sends its own traffic through the link beneath it. Loopback never counts; sorted by
// interface name. None when the kernel's view cannot be read: no network class in sysfs, or no
// routes. `root` is "/" on the system; tests pass a made-up tree.
//
// A link's kind, from its info kind (`linkInfos`) first: a tunnel (tun and tap, WireGuard, the IP
// tunnels and those that carry Ethernet frames: VXLAN, Geneve, GRE-TAP, ERSPAN, L2TP) is VPN; a
// VLAN or macvlan is the kind of the link it is stacked on (its lower link, else its lower_*
// entry in sysfs). Then from <root>/sys/class/net/<interface>, in this order: wireless (a
// "wireless" or "phy80211" entry, or DEVTYPE=wlan) is Wi-Fi; DEVTYPE=wwan is mobile;
// DEVTYPE=bluetooth (a tethering PAN) is Bluetooth; a tun or tap device (a "tun_flags" entry),
// DEVTYPE=wireguard or a tunnel's link type is VPN; PPP (a modem, a dial-up line) is other; any
// other Ethernet-type link (bridges, bonds, veth) is Ethernet; the rest is other.
std::optional<QList<KernelLink>> readConnectedLinks(const QString &root, const RouteReader &routes,
                                                    const LinkInfoReader &linkInfos);

// The connection list of such a reading: unreadable is the empty (unknown) list, no link [none].
QList<ConnectionKind> connectionsFromLinks(const std::optional<QList<KernelLink>> &links);

} // namespace velmo::connectivity

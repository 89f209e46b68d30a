#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo::connectivity {

// One interface that carries traffic by the kernel's routing table.
struct KernelLink {
    QString interface;
    ConnectionKind kind = ConnectionKind::Ethernet;

    friend bool operator==(const KernelLink &, const KernelLink &) = default;
};

// The interfaces that are up and carry a default route (IPv4 from <root>/proc/net/route, IPv6
// from <root>/proc/net/ipv6_route), each with its kind from <root>/sys/class/net/<interface>:
// wireless (a "wireless" or "phy80211" entry, or DEVTYPE=wlan) is Wi-Fi, DEVTYPE=wwan is mobile,
// any other is Ethernet; loopback never counts. Sorted by interface name. None when the kernel's
// view cannot be read: no network class in sysfs, or neither routing table in procfs.
// `root` is "/" on the system; tests pass a made-up tree.
std::optional<QList<KernelLink>> readDefaultRouteLinks(const QString &root);

// The connection list of such a reading: unreadable is the empty (unknown) list, no link [none].
QList<ConnectionKind> connectionsFromLinks(const std::optional<QList<KernelLink>> &links);

} // namespace velmo::connectivity

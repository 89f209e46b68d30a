#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace velmo::connectivity {

// What the kernel says of one link over rtnetlink and not in sysfs: its kind ("vlan", "vxlan",
// "tun", ... as `ip -d link` shows it; empty for a plain device) and the link it is stacked on
// (empty when none, or when that one is in another network namespace).
struct LinkInfo {
    QString kind;
    QString lower;

    friend bool operator==(const LinkInfo &, const LinkInfo &) = default;
};

// By interface name.
using LinkInfos = QHash<QString, LinkInfo>;

// Every link of this network namespace, as the kernel answers a netlink link dump; none when the
// dump cannot be had.
std::optional<LinkInfos> dumpLinkInfos();

} // namespace velmo::connectivity

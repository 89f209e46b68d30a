#include "platform/connectivity/kernel_connectivity_view.h"

#include "platform/connectivity/kernel_route_dump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <linux/if_arp.h>

namespace velmo::connectivity {

namespace {

// From linux/route.h and linux/if.h.
constexpr uint routeUp = 0x0001;     // RTF_UP
constexpr uint routeReject = 0x0200; // RTF_REJECT: an "unreachable" route carries nothing
constexpr uint interfaceUp = 0x1;    // IFF_UP
constexpr uint loopbackFlag = 0x8;   // IFF_LOOPBACK

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QList<QByteArrayList> rowsOf(const QByteArray &table)
{
    QList<QByteArrayList> rows;
    for (const auto &line : table.split('\n')) {
        const auto fields = line.simplified().split(' ');
        if (!fields.isEmpty() && !fields.constFirst().isEmpty())
            rows.append(fields);
    }
    return rows;
}

uint hexField(const QByteArray &field)
{
    bool ok = false;
    const uint value = field.toUInt(&ok, 16);
    return ok ? value : 0;
}

// The interfaces of the IPv4 default routes: "Iface Destination Gateway Flags RefCnt Use Metric
// Mask ...", after a header line.
void addIpv4Defaults(const QByteArray &table, QSet<QString> &interfaces)
{
    const auto rows = rowsOf(table);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const auto &row = rows.at(i);
        if (row.size() < 8)
            continue;
        const uint flags = hexField(row.at(3));
        if (row.at(1) == "00000000" && row.at(7) == "00000000" && (flags & routeUp) && !(flags & routeReject))
            interfaces.insert(QString::fromLatin1(row.at(0)));
    }
}

// The interfaces of the IPv6 default routes: "destination prefix-length source prefix-length
// next-hop metric refcount use flags interface", without a header.
void addIpv6Defaults(const QByteArray &table, QSet<QString> &interfaces)
{
    static const QByteArray anyAddress(32, '0');
    for (const auto &row : rowsOf(table)) {
        if (row.size() < 10)
            continue;
        const uint flags = hexField(row.at(8));
        if (row.at(0) == anyAddress && row.at(1) == "00" && (flags & routeUp) && !(flags & routeReject))
            interfaces.insert(QString::fromLatin1(row.at(9)));
    }
}

QByteArray trimmedFile(const QString &path)
{
    return readAll(path).value_or(QByteArray()).trimmed();
}

uint interfaceFlags(const QString &device)
{
    return hexField(trimmedFile(device + QStringLiteral("/flags")).mid(2));
}

// "up" is the kernel's word for a link that carries traffic; drivers that cannot tell their
// carrier (tunnels, some modems) say "unknown" and then only the administrative flag tells.
bool isUp(const QString &device)
{
    const auto state = trimmedFile(device + QStringLiteral("/operstate"));
    if (state == "up")
        return true;
    return state == "unknown" && (interfaceFlags(device) & interfaceUp);
}

QByteArray deviceType(const QString &device)
{
    const auto uevent = readAll(device + QStringLiteral("/uevent")).value_or(QByteArray());
    for (const auto &line : uevent.split('\n')) {
        if (line.startsWith("DEVTYPE="))
            return line.mid(8).trimmed();
    }
    return {};
}

// The link type the kernel gives the interface (ARPHRD_*); none when unreadable.
std::optional<uint> linkType(const QString &device)
{
    bool ok = false;
    const uint type = trimmedFile(device + QStringLiteral("/type")).toUInt(&ok);
    return ok ? std::optional<uint>(type) : std::nullopt;
}

bool isTunnelType(uint type)
{
    switch (type) {
    case ARPHRD_NONE: // a point-to-point link with no header of its own: tun, WireGuard, xfrm
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPDDP:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
        return true;
    default:
        return false;
    }
}

} // namespace

DefaultRouteReader systemDefaultRoutes()
{
    return [] {
        if (auto routes = dumpMainTableDefaultRoutes())
            return routes;
        // No netlink (a sandbox that forbids the socket): procfs is the kernel's only other word,
        // though its IPv6 table cannot tell a policy table's default route from the main one's.
        return procfsDefaultRoutes(QStringLiteral("/"));
    };
}

std::optional<QSet<QString>> procfsDefaultRoutes(const QString &root)
{
    const QDir base(root);
    const auto ipv4 = readAll(base.filePath(QStringLiteral("proc/net/route")));
    const auto ipv6 = readAll(base.filePath(QStringLiteral("proc/net/ipv6_route")));
    if (!ipv4 && !ipv6)
        return std::nullopt;
    QSet<QString> interfaces;
    if (ipv4)
        addIpv4Defaults(*ipv4, interfaces);
    if (ipv6)
        addIpv6Defaults(*ipv6, interfaces);
    return interfaces;
}

ConnectionKind kindOfLink(const QString &device)
{
    const auto devtype = deviceType(device);
    if (devtype == "wlan" || QFileInfo::exists(device + QStringLiteral("/wireless"))
        || QFileInfo::exists(device + QStringLiteral("/phy80211")))
        return ConnectionKind::Wifi;
    if (devtype == "wwan")
        return ConnectionKind::Mobile;
    if (devtype == "bluetooth")
        return ConnectionKind::Bluetooth;
    const auto type = linkType(device);
    // A tap device is Ethernet-type: its tun_flags entry tells it from a wired link.
    if (QFileInfo::exists(device + QStringLiteral("/tun_flags")) || devtype == "wireguard"
        || (type && isTunnelType(*type)))
        return ConnectionKind::Vpn;
    if (type == ARPHRD_PPP)
        return ConnectionKind::Other;
    if (type == ARPHRD_ETHER)
        return ConnectionKind::Ethernet;
    return ConnectionKind::Other;
}

std::optional<QList<KernelLink>> readDefaultRouteLinks(const QString &root, const DefaultRouteReader &routes)
{
    const QString classNet = QDir(root).filePath(QStringLiteral("sys/class/net"));
    if (!QFileInfo(classNet).isDir())
        return std::nullopt;
    const auto interfaces = routes();
    if (!interfaces)
        return std::nullopt;

    QList<KernelLink> links;
    for (const auto &name : *interfaces) {
        const QString device = classNet + QLatin1Char('/') + name;
        // An interface gone since the routes were read has no entry any more.
        if (!QFileInfo(device).isDir() || (interfaceFlags(device) & loopbackFlag) || !isUp(device))
            continue;
        links.append(KernelLink{name, kindOfLink(device)});
    }
    std::sort(links.begin(), links.end(),
              [](const KernelLink &a, const KernelLink &b) { return a.interface < b.interface; });
    return links;
}

QList<ConnectionKind> connectionsFromLinks(const std::optional<QList<KernelLink>> &links)
{
    if (!links)
        return {};
    if (links->isEmpty())
        return {ConnectionKind::None};
    QList<ConnectionKind> kinds;
    for (const auto &link : *links)
        kinds.append(link.kind);
    return normalizedConnections(kinds);
}

} // namespace velmo::connectivity

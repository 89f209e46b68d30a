#include "platform/connectivity/kernel_connectivity_view.h"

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
constexpr uint routeUp = 0x0001;      // RTF_UP
constexpr uint routeGateway = 0x0002; // RTF_GATEWAY
constexpr uint routeReject = 0x0200;  // RTF_REJECT: an "unreachable" route carries nothing
constexpr uint interfaceUp = 0x1;     // IFF_UP
constexpr uint loopbackFlag = 0x8;    // IFF_LOOPBACK

// A VLAN over a VLAN is as deep as stacking goes in practice; the bound only stops a loop.
constexpr int kMostStackedLinks = 8;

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

void addRoute(const QByteArray &interface, bool isDefault, uint flags, MainTableRoutes &routes)
{
    if (!(flags & routeUp) || (flags & routeReject))
        return;
    if (isDefault)
        routes.defaultRoutes.insert(QString::fromLatin1(interface));
    if (flags & routeGateway)
        routes.gatewayRoutes.insert(QString::fromLatin1(interface));
}

// IPv4: "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", after a header line.
void addIpv4Routes(const QByteArray &table, MainTableRoutes &routes)
{
    const auto rows = rowsOf(table);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const auto &row = rows.at(i);
        if (row.size() >= 8)
            addRoute(row.at(0), row.at(1) == "00000000" && row.at(7) == "00000000", hexField(row.at(3)), routes);
    }
}

// IPv6: "destination prefix-length source prefix-length next-hop metric refcount use flags
// interface", without a header.
void addIpv6Routes(const QByteArray &table, MainTableRoutes &routes)
{
    static const QByteArray anyAddress(32, '0');
    for (const auto &row : rowsOf(table)) {
        if (row.size() >= 10)
            addRoute(row.at(9), row.at(0) == anyAddress && row.at(1) == "00", hexField(row.at(8)), routes);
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

// The sysfs reading of a link's kind (see readConnectedLinks).
ConnectionKind kindFromSysfs(const QString &device)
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

// The info kinds of tunnels. Those that carry Ethernet frames (VXLAN, Geneve, GRE-TAP, ERSPAN,
// L2TP) have the Ethernet link type, so only their kind tells them from a wired link.
bool isTunnelKind(const QString &kind)
{
    static const QSet<QString> tunnels{
        QStringLiteral("tun"),    QStringLiteral("wireguard"), QStringLiteral("ipip"),   QStringLiteral("sit"),
        QStringLiteral("gre"),    QStringLiteral("ip6gre"),    QStringLiteral("ip6tnl"), QStringLiteral("vti"),
        QStringLiteral("vti6"),   QStringLiteral("xfrm"),      QStringLiteral("vxlan"),  QStringLiteral("geneve"),
        QStringLiteral("gretap"), QStringLiteral("ip6gretap"), QStringLiteral("erspan"), QStringLiteral("ip6erspan"),
        QStringLiteral("l2tp"),   QStringLiteral("l2tpeth"),
    };
    return tunnels.contains(kind);
}

// A VLAN or macvlan link carries what the link beneath it carries: a VLAN over a modem's link
// is a mobile data session.
bool takesTheLowerKind(const QString &kind)
{
    return kind == QLatin1String("vlan") || kind == QLatin1String("macvlan");
}

// The kinds of the links of one reading.
class LinkKinds {
public:
    LinkKinds(QString classNet, LinkInfos infos) : m_classNet(std::move(classNet)), m_infos(std::move(infos)) {}

    QString device(const QString &name) const { return m_classNet + QLatin1Char('/') + name; }

    ConnectionKind of(const QString &name) const { return of(name, 0); }

private:
    ConnectionKind of(const QString &name, int depth) const
    {
        const LinkInfo info = m_infos.value(name);
        if (isTunnelKind(info.kind))
            return ConnectionKind::Vpn;
        if (takesTheLowerKind(info.kind) && depth < kMostStackedLinks) {
            const QString lower = lowerOf(name, info);
            if (!lower.isEmpty())
                return of(lower, depth + 1);
        }
        return kindFromSysfs(device(name));
    }

    // The link beneath: as rtnetlink names it, else by the lower_<name> entry sysfs keeps for it.
    QString lowerOf(const QString &name, const LinkInfo &info) const
    {
        if (!info.lower.isEmpty() && QFileInfo(device(info.lower)).isDir())
            return info.lower;
        const QString prefix = QStringLiteral("lower_");
        const auto entries = QDir(device(name)).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System);
        for (const auto &entry : entries) {
            const QString lower = entry.mid(prefix.size());
            if (QFileInfo(device(lower)).isDir())
                return lower;
        }
        return {};
    }

    QString m_classNet;
    LinkInfos m_infos;
};

} // namespace

RouteReader systemRoutes()
{
    return [] {
        if (auto routes = dumpMainTableRoutes())
            return routes;
        // No netlink (a sandbox that forbids the socket): procfs is the kernel's only other word,
        // though its IPv6 table cannot tell a policy table's routes from the main one's.
        return procfsRoutes(QStringLiteral("/"));
    };
}

LinkInfoReader systemLinkInfos()
{
    return [] { return dumpLinkInfos().value_or(LinkInfos()); };
}

std::optional<MainTableRoutes> procfsRoutes(const QString &root)
{
    const QDir base(root);
    const auto ipv4 = readAll(base.filePath(QStringLiteral("proc/net/route")));
    const auto ipv6 = readAll(base.filePath(QStringLiteral("proc/net/ipv6_route")));
    if (!ipv4 && !ipv6)
        return std::nullopt;
    MainTableRoutes routes;
    if (ipv4)
        addIpv4Routes(*ipv4, routes);
    if (ipv6)
        addIpv6Routes(*ipv6, routes);
    return routes;
}

std::optional<QList<KernelLink>> readConnectedLinks(const QString &root, const RouteReader &routes,
                                                    const LinkInfoReader &linkInfos)
{
    const QString classNet = QDir(root).filePath(QStringLiteral("sys/class/net"));
    if (!QFileInfo(classNet).isDir())
        return std::nullopt;
    const auto table = routes();
    if (!table)
        return std::nullopt;

    const LinkKinds kinds(classNet, linkInfos ? linkInfos() : LinkInfos());
    QList<KernelLink> links;
    const auto addCarrying = [&](const QSet<QString> &interfaces) {
        for (const auto &name : interfaces) {
            const QString device = kinds.device(name);
            const bool counted = std::any_of(links.cbegin(), links.cend(),
                                             [&](const KernelLink &link) { return link.interface == name; });
            // An interface gone since the routes were read has no entry any more.
            if (counted || !QFileInfo(device).isDir() || (interfaceFlags(device) & loopbackFlag) || !isUp(device))
                continue;
            links.append(KernelLink{name, kinds.of(name)});
        }
    };
    addCarrying(table->defaultRoutes);
    if (std::any_of(links.cbegin(), links.cend(),
                    [](const KernelLink &link) { return link.kind == ConnectionKind::Vpn; }))
        addCarrying(table->gatewayRoutes);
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

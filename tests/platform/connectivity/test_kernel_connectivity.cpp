// The kernel's view of the connections over made-up sysfs and procfs trees, the system monitor
// handing over between it and a fake NetworkManager on a private session bus (see
// run_with_private_bus.sh), and the view of the machine the test runs on.
#include "fake_network_manager.h"

#include "platform/connectivity/connections_to_string.h"
#include "platform/connectivity/kernel_change_source.h"
#include "platform/connectivity/kernel_connectivity_monitor.h"
#include "platform/connectivity/kernel_connectivity_view.h"
#include "platform/connectivity/system_connectivity_monitor.h"
#include "support/await_task.h"

#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <linux/if_arp.h>

using namespace velmo;
using namespace velmo::connectivity;
using test::FakeNetworkManager;

using Kinds = QList<ConnectionKind>;

namespace {

constexpr auto Wifi = ConnectionKind::Wifi;
constexpr auto Ethernet = ConnectionKind::Ethernet;
constexpr auto Mobile = ConnectionKind::Mobile;
constexpr auto Bluetooth = ConnectionKind::Bluetooth;
constexpr auto Vpn = ConnectionKind::Vpn;
constexpr auto Other = ConnectionKind::Other;
constexpr auto None = ConnectionKind::None;

// How sysfs marks a wireless interface.
enum class Wireless { No, WirelessEntry, Phy80211Entry, DevtypeWlan };

// Links are written as brace lists by position, so a new field belongs at the end; one in the
// middle would shift the values of the rows below. With the defaults a name alone makes a wired
// link with a carrier.
struct Link {
    QString name;
    // "up" counts as having a carrier. "unknown" does so only when the flags have IFF_UP, "down"
    // and "dormant" do not.
    QString operstate = QStringLiteral("up");
    Wireless wireless = Wireless::No;
    QString devtype;                          // DEVTYPE in uevent, besides "wlan"
    QString flags = QStringLiteral("0x1003"); // IFF_UP | IFF_BROADCAST | IFF_MULTICAST
    int type = ARPHRD_ETHER;                  // the link type in "type"
    bool tunFlags = false;                    // a "tun_flags" entry: a tun or tap device
    LinkInfo info;                            // what rtnetlink tells of it: its kind, its lower link
    // Made as an empty folder, since the name of the entry is what tells the lower link.
    QString lowerEntry;                       // a "lower_<name>" entry in sysfs
};

// Default takes all traffic through a gateway, Subnet reaches its own network without one, and
// HostViaGateway reaches a single address through a gateway, as a VPN client does for its server.
enum class Destination { Default, Subnet, HostViaGateway };

// Also written by position: {name} is an IPv4 default route, {name, true} an IPv6 one, and {name,
// false, Subnet} the IPv4 route of a subnet.
struct Route {
    QString interface;
    bool ipv6 = false;
    Destination to = Destination::Default;
    bool unreachable = false;
};

using Links = QList<Link>;
using Routes = QList<Route>;

// By state and flags the loopback would count as carrying traffic, since it is "unknown" and
// switched on. It has to be left out for being a loopback.
const Link loopback{QStringLiteral("lo"), QStringLiteral("unknown"), Wireless::No, {}, QStringLiteral("0x9"),
                    ARPHRD_LOOPBACK};

// A link that has a carrier, of `type`.
Link up(const QString &name, const QString &devtype = {}, int type = ARPHRD_ETHER, bool tunFlags = false)
{
    // The link is not marked as wireless; a wireless one is written out in full or gets its marker
    // otherwise.
    return {name, QStringLiteral("up"), Wireless::No, devtype, QStringLiteral("0x1003"), type, tunFlags};
}

// A link switched on whose driver cannot tell its carrier (tunnels, modems), of `type`.
Link carrierless(const QString &name, int type, const QString &devtype = {}, bool tunFlags = false)
{
    // 0x1091 has the IFF_UP bit, which is what makes such a link count although its state is
    // "unknown".
    return {name, QStringLiteral("unknown"), Wireless::No, devtype, QStringLiteral("0x1091"), type, tunFlags};
}

// An Ethernet-type link with a carrier that rtnetlink gives `kind` and, stacked, `lower`.
Link ofKind(const QString &name, const QString &kind, const QString &lower = {}, const QString &devtype = {})
{
    Link link = up(name, devtype);
    // The link type stays ARPHRD_ETHER, so a result other than Ethernet must come from the kind,
    // the lower link or the devtype. An empty lower means that rtnetlink names none.
    link.info = {kind, lower};
    return link;
}

// A sysfs and procfs of our own in a temporary folder, laid out as the kernel lays them out.
class MadeUpTree {
public:
    // Both route tables are written even without routes. A tree without arguments therefore has a
    // readable, empty routing table, which is something else than a missing one.
    explicit MadeUpTree(const Links &links = {}, const Routes &routes = {})
    {
        for (const auto &link : links)
            addLink(link);
        setRoutes(routes);
    }

    // The folder is deleted with the tree, so the tree must outlive whatever reads from this path.
    QString root() const { return m_dir.path(); }

    void addLink(const Link &link)
    {
        const QString device = netPath(link.name);
        // Comes first because opening a file for writing does not create the folders above it.
        QDir().mkpath(device);
        write(device + QStringLiteral("/flags"), link.flags);
        write(device + QStringLiteral("/type"), QString::number(link.type));
        if (link.tunFlags)
            write(device + QStringLiteral("/tun_flags"), QStringLiteral("0x1001"));
        setOperstate(link.name, link.operstate);
        // All links get the same index, so a reader can tell them apart by name only.
        QString uevent = QStringLiteral("INTERFACE=") + link.name + QStringLiteral("\nIFINDEX=2\n");
        // DevtypeWlan goes before a devtype given by name, so a link gets at most one DEVTYPE
        // line. It is put in front: for wwan0 the file reads DEVTYPE=wwan, INTERFACE=wwan0,
        // IFINDEX=2.
        if (link.wireless == Wireless::DevtypeWlan)
            uevent.prepend(QStringLiteral("DEVTYPE=wlan\n"));
        else if (!link.devtype.isEmpty())
            uevent.prepend(QStringLiteral("DEVTYPE=") + link.devtype + QLatin1Char('\n'));
        write(device + QStringLiteral("/uevent"), uevent);
        // For the two entry markers it is enough that the entry exists; the folders stay empty.
        if (link.wireless == Wireless::WirelessEntry)
            QDir().mkpath(device + QStringLiteral("/wireless"));
        if (link.wireless == Wireless::Phy80211Entry)
            QDir().mkpath(device + QStringLiteral("/phy80211"));
        if (!link.lowerEntry.isEmpty())
            QDir().mkpath(device + QStringLiteral("/lower_") + link.lowerEntry);
        // A link with neither kind nor lower link is left out of the map, so whoever reads the map
        // must cope with a name that is not in it.
        if (link.info != LinkInfo{})
            m_linkInfos.insert(link.name, link.info);
    }

    // What a netlink link dump would tell of the tree's links.
    LinkInfoReader linkInfos() const
    {
        // The map is copied into the reader. It stays usable after the tree is gone, and does not
        // see links added later.
        return [infos = m_linkInfos] { return infos; };
    }

    void setOperstate(const QString &name, const QString &operstate)
    {
        // Replaces the state on disk and tells nobody. A test that wants the change noticed
        // triggers the change source afterwards.
        write(netPath(name) + QStringLiteral("/operstate"), operstate);
    }

    // Replaces both tables as a whole, so a route that is not in the list is gone.
    void setRoutes(const Routes &routes)
    {
        // The IPv4 table starts with a header line even when it has no routes. The IPv6 one has no
        // header, so without routes it is an empty file.
        QString ipv4 =
            QStringLiteral("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
        QString ipv6;
        for (const auto &route : routes) {
            if (route.ipv6)
                ipv6 += ipv6Row(route);
            else
                ipv4 += ipv4Row(route);
        }
        QDir().mkpath(m_dir.filePath(QStringLiteral("proc/net")));
        write(m_dir.filePath(QStringLiteral("proc/net/route")), ipv4);
        write(m_dir.filePath(QStringLiteral("proc/net/ipv6_route")), ipv6);
    }

    void removeFolder(const QString &relative) { QDir(m_dir.filePath(relative)).removeRecursively(); }

private:
    // Over 192.168.2.0/24: the subnet's route, a default route through 192.168.2.1, a host route
    // to 203.0.113.7 through it. "Iface Destination Gateway Flags RefCnt Use Metric Mask ...".
    static QString ipv4Row(const Route &route)
    {
        QString destination = QStringLiteral("00000000"), gateway = QStringLiteral("0102A8C0"),
                mask = QStringLiteral("00000000");
        uint flags = 0x3; // RTF_UP | RTF_GATEWAY
        if (route.to == Destination::Subnet) {
            // No gateway address and no gateway flag: the subnet is reached directly.
            destination = QStringLiteral("0002A8C0");
            gateway = QStringLiteral("00000000");
            mask = QStringLiteral("00FFFFFF");
            flags = 0x1;
        } else if (route.to == Destination::HostViaGateway) {
            destination = QStringLiteral("077100CB");
            mask = QStringLiteral("FFFFFFFF");
            // Gives 0x7, as the route keeps the gateway it started with.
            flags |= 0x4; // RTF_HOST
        }
        // The destination, gateway and interface stay as they were, so the flag alone (0x203 for a
        // default route) says that the route carries nothing.
        if (route.unreachable)
            flags |= 0x200; // RTF_REJECT
        // Eleven columns separated by tabs, with the interface first. The flags are padded to four
        // hex digits, so 0x3 is written 0003.
        return QStringList{route.interface,
                           destination,
                           gateway,
                           QString::number(flags, 16).rightJustified(4, u'0'),
                           QStringLiteral("0"),
                           QStringLiteral("0"),
                           QStringLiteral("100"),
                           mask,
                           QStringLiteral("0"),
                           QStringLiteral("0"),
                           QStringLiteral("0")}
                   .join(u'\t')
            + u'\n';
    }

    // The same over fd00::/64, the host route to 2001:db8::7. "destination prefix-length source
    // prefix-length next-hop metric refcount use flags interface".
    static QString ipv6Row(const Route &route)
    {
        // IPv6 addresses are 32 hex digits in reading order, not reversed as in the IPv4 table.
        const QString anyAddress(32, u'0');
        QString destination = anyAddress, length = QStringLiteral("00"),
                nextHop = QStringLiteral("fd000000000000000000000000000001");
        uint flags = 0x3; // RTF_UP | RTF_GATEWAY
        if (route.to == Destination::Subnet) {
            destination = QStringLiteral("fd000000000000000000000000000000");
            // Prefix lengths are hex too: 40 is 64 bits, and 80 below is 128, a single address.
            length = QStringLiteral("40");
            nextHop = anyAddress;
            flags = 0x1;
        } else if (route.to == Destination::HostViaGateway) {
            // The flags stay 0x3 here; unlike in the IPv4 row, the prefix length is what marks a
            // host route.
            destination = QStringLiteral("20010db8000000000000000000000007");
            length = QStringLiteral("80");
        }
        // Replaces the flags instead of adding to them, so RTF_UP and RTF_GATEWAY are gone as
        // well.
        if (route.unreachable)
            flags = 0x200200; // RTF_REJECT | RTF_NONEXTHOP
        // Ten columns separated by spaces, with the interface last.
        return QStringList{destination,
                           length,
                           anyAddress,
                           QStringLiteral("00"),
                           nextHop,
                           QStringLiteral("00000400"),
                           QStringLiteral("00000002"),
                           QStringLiteral("00000000"),
                           QString::number(flags, 16).rightJustified(8, u'0'),
                           route.interface}
                   .join(u' ')
            + u'\n';
    }

    QString netPath(const QString &name) const { return m_dir.filePath(QStringLiteral("sys/class/net/") + name); }

    // Truncating matters when a file is written again: "up" over "down" would otherwise leave
    // "upwn". A failed check marks the test as failed but returns from this function alone, so the
    // caller goes on building its tree.
    static void write(const QString &path, const QString &text)
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        file.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    // By link name; adding a link again with other details replaces its entry.
    LinkInfos m_linkInfos;
};

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

// The interfaces of `ip route show default` (of one family) that have a carrier; none when `ip`
// could not run.
std::optional<QStringList> defaultRouteDevices(const QString &ip, const QString &family)
{
    // An empty optional means that ip did not start, did not finish in time or reported an error.
    // An empty list means that it ran and found no default route.
    QProcess process;
    process.start(ip, {family, QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")});
    if (!process.waitForFinished() || process.exitCode() != 0)
        return std::nullopt;
    QStringList devices;
    for (const auto &line : QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "unreachable default ..." and the like carry nothing.
        if (words.isEmpty() || words.constFirst() != QLatin1String("default")
            || words.contains(QStringLiteral("linkdown")))
            continue;
        // indexOf gives -1 when there is no "dev", and "dev" could be the last word, so both are
        // checked before reading the word after it.
        const auto dev = words.indexOf(QStringLiteral("dev"));
        if (dev >= 0 && dev + 1 < words.size())
            devices.append(words.at(dev + 1));
    }
    return devices;
}

} // namespace

// Lets the two list types be columns of a test table. The macro specializes a template of Qt, so
// it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Links)
Q_DECLARE_METATYPE(Routes)

class TestKernelConnectivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void readsTheLinksThatCarryTraffic_data();
    void readsTheLinksThatCarryTraffic();
    void followsTheKernelsChanges();
    void networkManagerTakesOverAndHandsBack();
    void onThisMachineTheDefaultRouteDecides();
};

// Runs before the tests, and none of them runs when it fails. They take service names and follow
// their owners, which must not happen on the session bus of somebody's desktop.
void TestKernelConnectivity::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("VELMO_PRIVATE_BUS"), "run through run_with_private_bus.sh");
    QVERIFY2(bus().isConnected(), qPrintable(bus().lastError().message()));
}

void TestKernelConnectivity::readsTheLinksThatCarryTraffic_data()
{
    // Each row builds a tree from links and routes, deletes the paths in removed (relative to the
    // tree's root) and compares what the monitor then reads.
    QTest::addColumn<Links>("links");
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<Kinds>("expected");

    const Link eth0{QStringLiteral("eth0")};
    const Link wlan0{QStringLiteral("wlan0"), QStringLiteral("up"), Wireless::WirelessEntry};
    const QString lo = loopback.name;
    const QStringList none;
    constexpr auto Default = Destination::Default;
    constexpr auto Subnet = Destination::Subnet;

    QTest::newRow("wired with a default route")
        << Links{loopback, eth0} << Routes{{eth0.name}, {eth0.name, false, Subnet}} << none << Kinds{Ethernet};
    QTest::newRow("wireless") << Links{loopback, wlan0} << Routes{{wlan0.name}} << none << Kinds{Wifi};
    QTest::newRow("wireless by its phy80211 entry")
        << Links{{QStringLiteral("wlp2s0"), QStringLiteral("up"), Wireless::Phy80211Entry}}
        << Routes{{QStringLiteral("wlp2s0")}} << none << Kinds{Wifi};
    QTest::newRow("wireless by DEVTYPE=wlan")
        << Links{{QStringLiteral("wlp2s0"), QStringLiteral("up"), Wireless::DevtypeWlan}}
        << Routes{{QStringLiteral("wlp2s0")}} << none << Kinds{Wifi};
    QTest::newRow("wired and wireless") << Links{loopback, eth0, wlan0} << Routes{{eth0.name}, {wlan0.name}} << none
                                        << Kinds{Wifi, Ethernet};
    QTest::newRow("mobile broadband (WWAN)") << Links{loopback,
                                                      {QStringLiteral("wwan0"), QStringLiteral("unknown"), Wireless::No,
                                                       QStringLiteral("wwan"), QStringLiteral("0x1091"), ARPHRD_NONE}}
                                             << Routes{{QStringLiteral("wwan0")}} << none << Kinds{Mobile};
    // A default route of either family is enough; the IPv4 route here leads to the subnet only.
    QTest::newRow("an IPv6 default route alone")
        << Links{eth0} << Routes{{eth0.name, true}, {eth0.name, false, Subnet}} << none << Kinds{Ethernet};
    // A carrier is not enough: both links are up, but neither has a route beyond its own network.
    QTest::newRow("links up but no default route")
        << Links{loopback, eth0, wlan0} << Routes{{eth0.name, false, Subnet}, {wlan0.name, true, Subnet}} << none
        << Kinds{None};
    // Carrier and default route must be on the same link. Here each link has one of the two.
    QTest::newRow("a default route on a link without carrier")
        << Links{{eth0.name, QStringLiteral("down")}, wlan0} << Routes{{eth0.name}, {wlan0.name, false, Subnet}} << none
        << Kinds{None};
    QTest::newRow("a wireless link not yet associated")
        << Links{{wlan0.name, QStringLiteral("dormant"), Wireless::WirelessEntry}} << Routes{{wlan0.name}} << none
        << Kinds{None};
    // There is no tun_flags entry and no devtype, so the link type alone makes this a VPN.
    QTest::newRow("a tunnel that cannot tell its carrier, switched on")
        << Links{carrierless(QStringLiteral("tun0"), ARPHRD_TUNNEL)} << Routes{{QStringLiteral("tun0")}} << none
        << Kinds{Vpn};
    // ARPHRD_NONE is also the type of the wwan0 link above, so the type does not tell the two
    // apart; the tun_flags entry does.
    const Link tun0 = carrierless(QStringLiteral("tun0"), ARPHRD_NONE, {}, true);
    QTest::newRow("a tun device with a carrier") << Links{loopback, tun0} << Routes{{tun0.name}} << none << Kinds{Vpn};
    // By its type a tap device looks like Ethernet, so tun_flags has to be looked at before the
    // type.
    QTest::newRow("a tap device") << Links{up(QStringLiteral("tap0"), {}, ARPHRD_ETHER, true)}
                                  << Routes{{QStringLiteral("tap0")}} << none << Kinds{Vpn};
    // Neither the type nor a tun_flags entry tells here; the devtype does.
    QTest::newRow("WireGuard") << Links{carrierless(QStringLiteral("wg0"), ARPHRD_NONE, QStringLiteral("wireguard"))}
                               << Routes{{QStringLiteral("wg0"), true}} << none << Kinds{Vpn};
    QTest::newRow("an IPv6-in-IPv4 tunnel") << Links{carrierless(QStringLiteral("sit1"), ARPHRD_SIT)}
                                            << Routes{{QStringLiteral("sit1"), true}} << none << Kinds{Vpn};
    // A PPP link may run over a modem or over a wire and does not say which, so it is Other.
    QTest::newRow("PPP (a modem, a dial-up line)") << Links{carrierless(QStringLiteral("ppp0"), ARPHRD_PPP)}
                                                   << Routes{{QStringLiteral("ppp0")}} << none << Kinds{Other};
    // The link type is Ethernet's; the devtype must win over it.
    QTest::newRow("Bluetooth PAN (a tethered phone)") << Links{up(QStringLiteral("bnep0"), QStringLiteral("bluetooth"))}
                                                      << Routes{{QStringLiteral("bnep0")}} << none << Kinds{Bluetooth};
    QTest::newRow("a bridge") << Links{up(QStringLiteral("br0"), QStringLiteral("bridge"))}
                              << Routes{{QStringLiteral("br0")}} << none << Kinds{Ethernet};
    QTest::newRow("a link of a type not named") << Links{up(QStringLiteral("ib0"), {}, ARPHRD_INFINIBAND)}
                                                << Routes{{QStringLiteral("ib0")}} << none << Kinds{Other};
    QTest::newRow("a tunnel beside a wired link, both with default routes")
        << Links{loopback, eth0, tun0} << Routes{{eth0.name}, {tun0.name}} << none << Kinds{Ethernet, Vpn};
    // A full-tunnel VPN: the default route through the tunnel, the server's address through the
    // gateway of the link the client runs over.
    constexpr auto HostViaGateway = Destination::HostViaGateway;
    const Link wg0 = carrierless(QStringLiteral("wg0"), ARPHRD_NONE, QStringLiteral("wireguard"));
    // eth0 has no default route of its own. It is listed because tun0, a VPN, holds the default
    // route and eth0 has a route through a gateway, which is how the tunnel's own packets leave.
    QTest::newRow("a full tunnel over a wired link")
        << Links{loopback, eth0, tun0}
        << Routes{{tun0.name}, {eth0.name, false, HostViaGateway}, {eth0.name, false, Subnet}} << none
        << Kinds{Ethernet, Vpn};
    QTest::newRow("a full tunnel over Wi-Fi, IPv6")
        << Links{wlan0, wg0} << Routes{{wg0.name, true}, {wlan0.name, true, HostViaGateway}} << none
        << Kinds{Wifi, Vpn};
    // A subnet's route has no gateway and so does not show that the tunnel runs over eth0.
    QTest::newRow("a full tunnel, the link beneath with only its subnet's route")
        << Links{eth0, tun0} << Routes{{tun0.name}, {eth0.name, false, Subnet}, {eth0.name, true, Subnet}} << none
        << Kinds{Vpn};
    // The link beneath needs a carrier like any other; its gatewayed route alone does not bring it
    // in.
    QTest::newRow("a full tunnel, the link beneath down")
        << Links{{eth0.name, QStringLiteral("down")}, tun0} << Routes{{tun0.name}, {eth0.name, false, HostViaGateway}}
        << none << Kinds{Vpn};
    QTest::newRow("a full tunnel, an unreachable route beneath")
        << Links{eth0, tun0} << Routes{{tun0.name}, {eth0.name, false, HostViaGateway, true}} << none << Kinds{Vpn};
    // The gatewayed route counts only beside a default route through a VPN. tun0 has just its
    // subnet here, so nothing is left.
    QTest::newRow("a gatewayed route without a VPN's default route")
        << Links{eth0, tun0} << Routes{{eth0.name, false, HostViaGateway}, {tun0.name, false, Subnet}} << none
        << Kinds{None};
    // The default route is on a wired link and not on a VPN, so the rule for the link beneath does
    // not apply to wlan0.
    QTest::newRow("a wired default route: another link's gatewayed route does not count")
        << Links{eth0, wlan0} << Routes{{eth0.name}, {wlan0.name, false, HostViaGateway}} << none << Kinds{Ethernet};

    // The kind rtnetlink gives a link comes before its link type.
    for (const char *kind : {"vxlan", "geneve", "gretap", "ip6gretap", "erspan", "ip6erspan", "l2tp"}) {
        // Such a link has the Ethernet type, no tun_flags and no devtype. Without the kind from
        // rtnetlink it would be read as Ethernet.
        const Link tunnel = ofKind(QStringLiteral("tnl0"), QString::fromLatin1(kind));
        // addRow formats the name, which gives each kind a row of its own in the output.
        QTest::addRow("an Ethernet-framed tunnel (%s)", kind)
            << Links{tunnel} << Routes{{tunnel.name}} << none << Kinds{Vpn};
    }
    const Link wwan0 = up(QStringLiteral("wwan0"), QStringLiteral("wwan"));
    // A VLAN takes the kind of the link it sits on. wwan0 has no route itself but must be in the
    // tree, as its devtype is what makes the VLAN Mobile.
    const Link vlanOverWwan = ofKind(QStringLiteral("wwan0.5"), QStringLiteral("vlan"), wwan0.name);
    QTest::newRow("a VLAN over a WWAN link (a multiplexed data session)")
        << Links{wwan0, vlanOverWwan} << Routes{{vlanOverWwan.name}} << none << Kinds{Mobile};
    // The lower links are followed to the end: wwan0.5.7 to wwan0.5 to wwan0, which is Mobile.
    QTest::newRow("a VLAN over a VLAN over a WWAN link")
        << Links{wwan0, vlanOverWwan, ofKind(QStringLiteral("wwan0.5.7"), QStringLiteral("vlan"), vlanOverWwan.name)}
        << Routes{{QStringLiteral("wwan0.5.7")}} << none << Kinds{Mobile};
    // The kind is known but rtnetlink names no lower link, so the lower_wwan0 entry in sysfs has
    // to give it.
    Link vlanBySysfs = ofKind(QStringLiteral("wwan0.6"), QStringLiteral("vlan"));
    vlanBySysfs.lowerEntry = wwan0.name;
    QTest::newRow("a VLAN whose lower link only sysfs names")
        << Links{wwan0, vlanBySysfs} << Routes{{vlanBySysfs.name}} << none << Kinds{Mobile};
    QTest::newRow("a macvlan over Wi-Fi")
        << Links{wlan0, ofKind(QStringLiteral("mv0"), QStringLiteral("macvlan"), wlan0.name)}
        << Routes{{QStringLiteral("mv0")}} << none << Kinds{Wifi};
    // Neither source names a lower link, so the VLAN falls back to its own link type.
    QTest::newRow("a VLAN whose lower link is not here")
        << Links{ofKind(QStringLiteral("eth0.5"), QStringLiteral("vlan"))} << Routes{{QStringLiteral("eth0.5")}} << none
        << Kinds{Ethernet};
    // Both have a lower entry that would give Wifi and Mobile if it were followed as for a VLAN.
    // Bridges and bonds are not followed: each is Ethernet, and the two come out as one entry.
    Link bridge = ofKind(QStringLiteral("br0"), QStringLiteral("bridge"), {}, QStringLiteral("bridge"));
    bridge.lowerEntry = wlan0.name;
    Link bond = ofKind(QStringLiteral("bond0"), QStringLiteral("bond"), {}, QStringLiteral("bond"));
    bond.lowerEntry = wwan0.name;
    QTest::newRow("a bridge and a bond keep their own kind")
        << Links{wlan0, wwan0, bridge, bond} << Routes{{bridge.name}, {bond.name}} << none << Kinds{Ethernet};
    // 0x1090 is the 0x1091 of the tunnels above without IFF_UP.
    QTest::newRow("one that cannot tell, switched off")
        << Links{{QStringLiteral("tun0"), QStringLiteral("unknown"), Wireless::No, {}, QStringLiteral("0x1090")}}
        << Routes{{QStringLiteral("tun0")}} << none << Kinds{None};
    QTest::newRow("the loopback does not count")
        << Links{loopback, wlan0} << Routes{{lo}, {lo, true}} << none << Kinds{None};
    // Carrier and destination are as in the first row; the reject flag alone rules the routes out,
    // in both families.
    QTest::newRow("unreachable default routes carry nothing")
        << Links{loopback, eth0} << Routes{{eth0.name, false, Default, true}, {eth0.name, true, Default, true}} << none
        << Kinds{None};
    QTest::newRow("a route of an interface gone from sysfs")
        << Links{loopback} << Routes{{eth0.name}} << none << Kinds{None};
    // The IPv6 table may be missing, as on a kernel without IPv6. The answer then comes from the
    // IPv4 table and is not "unknown".
    QTest::newRow("IPv4 routes alone are read")
        << Links{eth0} << Routes{{eth0.name}} << QStringList{QStringLiteral("proc/net/ipv6_route")} << Kinds{Ethernet};
    // Without sysfs, or without both route tables as in the row after it, nothing can be
    // concluded. The list is then empty and not {None}, which would claim that the machine is
    // offline.
    QTest::newRow("no sysfs: unknown") << Links{eth0} << Routes{{eth0.name}} << QStringList{QStringLiteral("sys")}
                                       << Kinds{};
    QTest::newRow("no procfs: unknown") << Links{eth0} << Routes{{eth0.name}} << QStringList{QStringLiteral("proc")}
                                        << Kinds{};
}

void TestKernelConnectivity::readsTheLinksThatCarryTraffic()
{
    QFETCH(Links, links);
    QFETCH(Routes, routes);
    QFETCH(QStringList, removed);
    QFETCH(Kinds, expected);
    MadeUpTree tree(links, routes);
    // A path may name a folder or a file. removeFolder does nothing for a file, and QFile::remove
    // nothing for the folder that is already gone, so both are called.
    for (const auto &path : removed) {
        tree.removeFolder(path);
        QFile::remove(QDir(tree.root()).filePath(path));
    }
    // No change source is given, as the test only asks once. The tree's own link details are
    // passed in so that the links of the machine running the test play no part.
    KernelConnectivityMonitor monitor(tree.root(), nullptr, {}, tree.linkInfos());
    QCOMPARE(test::awaitTask(monitor.currentConnections()), expected);
}

void TestKernelConnectivity::followsTheKernelsChanges()
{
    const Link eth0{QStringLiteral("eth0")};
    const Link wlan0{QStringLiteral("wlan0"), QStringLiteral("up"), Wireless::WirelessEntry};
    MadeUpTree tree({loopback, eth0, wlan0}, {{eth0.name}, {wlan0.name}});
    auto owned = std::make_unique<FakeKernelChangeSource>();
    // The monitor takes over the source, so the pointer is taken before the move. It is good for
    // as long as the monitor lives.
    auto *changes = owned.get();
    KernelConnectivityMonitor monitor(tree.root(), std::move(owned));
    QSignalSpy spy(&monitor, &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), (Kinds{Wifi, Ethernet}));
    // Drops whatever the first read announced, so the counts below start at zero.
    spy.clear();

    // A notice about something else (an address, another route) changes nothing.
    changes->trigger();
    QCOMPARE(spy.size(), 0);

    // The wireless link goes down: the kernel tells of the link, then of its routes going away.
    tree.setOperstate(wlan0.name, QStringLiteral("down"));
    // trigger() stands for a notice from the kernel. The reports are checked without running the
    // event loop, so the monitor has to read and announce within this call.
    changes->trigger();
    tree.setRoutes({{eth0.name}});
    changes->trigger();
    // Two notices, one report: without a carrier wlan0 is out at the first, and the loss of its
    // route changes nothing more.
    QCOMPARE(reports(spy), QList<Kinds>{{Ethernet}});

    // No routes at all is a known state, so it is announced as {None} and not as an empty list.
    tree.setRoutes({});
    changes->trigger();
    tree.setRoutes({{eth0.name}});
    changes->trigger();
    QCOMPARE(reports(spy), (QList<Kinds>{{Ethernet}, {None}, {Ethernet}}));
    // A query that finds what was announced last announces nothing.
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Ethernet});
    QCOMPARE(spy.size(), 3);
}

void TestKernelConnectivity::networkManagerTakesOverAndHandsBack()
{
    // A name of its own, so that a NetworkManager on the bus could not answer in place of the
    // fake.
    const QString service = QStringLiteral("org.velmo.test.KernelHandOver");
    const Link eth0{QStringLiteral("eth0")};
    MadeUpTree tree({loopback, eth0}, {{eth0.name}});
    // The factory below sets this to the source it made last, and it becomes null when that source
    // is destroyed.
    QPointer<FakeKernelChangeSource> changes;
    // The factory holds tree and changes by reference. Both are declared before the monitor and
    // therefore outlive it.
    SystemConnectivityMonitor monitor(bus(), service, [&]() -> std::unique_ptr<IConnectivityMonitor> {
        auto source = std::make_unique<FakeKernelChangeSource>();
        changes = source.get();
        return std::make_unique<KernelConnectivityMonitor>(tree.root(), std::move(source));
    });
    // Watches from before the first query, so that query's {Ethernet} is the first entry in the
    // lists of reports below.
    QSignalSpy spy(&monitor, &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Ethernet});
    // Nobody owns the service name yet, so the first query already goes to the kernel's view.
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(false));
    QVERIFY(changes);

    // The connection has a type and no device, so Wifi can come from the type alone. The fake
    // appears after the monitor, which must notice the new owner of the name by itself.
    auto manager = std::make_unique<FakeNetworkManager>(
        service, QList<FakeNetworkManager::ActiveConnection>{{QStringLiteral("802-11-wireless")}},
        FakeNetworkManager::connectedGlobal);
    // The take-over arrives as bus messages, so the event loop has to run until it is through.
    QTRY_COMPARE(lastReport(spy), Kinds{Wifi});
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(true));

    // While NetworkManager is there, the kernel's word does not count.
    tree.setOperstate(eth0.name, QStringLiteral("down"));
    changes->trigger();
    QCOMPARE(test::awaitTask(monitor.currentConnections()), Kinds{Wifi});
    // Compares the whole history: a {None} let through from the kernel would show up even if
    // {Wifi} followed it.
    QCOMPARE(reports(spy), (QList<Kinds>{{Ethernet}, {Wifi}}));

    // NetworkManager leaves: the kernel's view as it is now, and its changes again.
    manager.reset();
    QTRY_COMPARE(lastReport(spy), Kinds{None});
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(false));
    tree.setOperstate(eth0.name, QStringLiteral("up"));
    changes->trigger();
    QCOMPARE(reports(spy), (QList<Kinds>{{Ethernet}, {Wifi}, {None}, {Ethernet}}));
}

void TestKernelConnectivity::onThisMachineTheDefaultRouteDecides()
{
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty())
        QSKIP("ip (Debian package iproute2) is not installed");
    // One family may fail, say on a machine without IPv6; the test needs just one that ran. An
    // interface may be in both lists, which does no harm as each name is merely looked up.
    const auto ipv4 = defaultRouteDevices(ip, QStringLiteral("-4"));
    const auto ipv6 = defaultRouteDevices(ip, QStringLiteral("-6"));
    QVERIFY2(ipv4 || ipv6, "ip route could not run");
    const QStringList devices = ipv4.value_or(QStringList()) + ipv6.value_or(QStringList());
    // Without a default route there would be nothing to look up, and the loop below would pass
    // without checking anything.
    if (devices.isEmpty())
        QSKIP("this machine has no default route");

    // An empty optional here means that sysfs or the routes could not be read.
    const auto links = readConnectedLinks(QStringLiteral("/"), systemRoutes(), systemLinkInfos());
    QVERIFY(links);
    QStringList interfaces;
    for (const auto &link : *links)
        interfaces.append(link.interface);
    // Checked in one direction only: the links may hold more than ip's default routes, such as the
    // link beneath a full tunnel.
    for (const auto &device : devices)
        QVERIFY2(interfaces.contains(device), qPrintable(device + QStringLiteral(" not in ") + interfaces.join(u',')));

    // The app's monitor without NetworkManager reads the same.
    const auto connections = connectionsFromLinks(links);
    // With a default route on a live link the answer can be neither "unknown" nor None.
    QVERIFY(!connections.isEmpty());
    QVERIFY(!connections.contains(None));
    // Nobody owns this name, so the monitor has to use the kernel. Without a factory argument it
    // reads the machine itself, as the app does.
    SystemConnectivityMonitor monitor(bus(), QStringLiteral("org.velmo.test.NoManagerHere"));
    QCOMPARE(test::awaitTask(monitor.currentConnections()), connections);
    QCOMPARE(monitor.usesNetworkManager(), std::optional<bool>(false));
}

// The tests need the event loop of the QCoreApplication made here for their bus messages, but no
// display.
QTEST_GUILESS_MAIN(TestKernelConnectivity)
#include "test_kernel_connectivity.moc"

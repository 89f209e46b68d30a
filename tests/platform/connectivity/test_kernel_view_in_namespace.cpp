// The kernel's view of the connections over real links and routes, in a network namespace of the
// test's own with its own sysfs (see run_in_net_namespace.sh), changed with iproute2's `ip`.
#include "platform/connectivity/connections_to_string.h"
#include "platform/connectivity/kernel_connectivity_view.h"
#include "platform/connectivity/system_connectivity_monitor.h"
#include "support/await_task.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <memory>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::connectivity;

using Kinds = QList<ConnectionKind>;

namespace {

// The VXLAN row further down spells this name out inside its argument text, so a rename has to
// change both places. Interface names are limited to 15 characters.
const QString kWired = QStringLiteral("velmo0");
const QString kTunnel = QStringLiteral("velmotun0");

// Gives the state as the kernel words it, without the trailing newline. A link that does not
// exist, or a sysfs that belongs to another namespace, gives an empty array, which a retrying
// comparison simply takes as "not up yet".
QByteArray operstate(const QString &link)
{
    QFile file(QStringLiteral("/sys/class/net/") + link + QStringLiteral("/operstate"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A tun (or tap) device for as long as it is held open: only then has it a carrier.
class HeldTun {
public:
    // O_CLOEXEC keeps the `ip` processes started while the device is held from inheriting the
    // descriptor, since the device lives as long as some process has it open. IFF_TUN makes a
    // device for bare IP packets, IFF_TAP one for Ethernet frames.
    explicit HeldTun(const QString &name, short mode = IFF_TUN) : m_fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        ifreq request{};
        request.ifr_flags = static_cast<short>(mode | IFF_NO_PI);
        // At most 15 bytes are copied into the zeroed request, so its last byte stays 0 and the
        // name is terminated even when it had to be cut.
        std::strncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
        // Makes the device, since none of that name exists yet, and ties it to this descriptor. It
        // is not marked persistent, so the kernel removes it, with the routes over it, once the
        // descriptor is closed.
        if (::ioctl(m_fd, TUNSETIFF, &request) != 0) {
            ::close(m_fd);
            // Makes isOpen() report the failure and keeps the destructor from closing the same
            // number a second time, when it may already belong to another file.
            m_fd = -1;
        }
    }
    ~HeldTun()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice and take the device away from the object still
    // holding it.
    HeldTun(const HeldTun &) = delete;
    HeldTun &operator=(const HeldTun &) = delete;

    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

// All tests share one namespace and run in turn on the wired link that initTestCase() sets up.
// That link has addresses but no default route, which reads as None, and each test has to take its
// own links, routes and rules away again so that the next one starts from there.
class TestKernelViewInNamespace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void onlyTheMainTablesDefaultRouteCounts_data();
    void onlyTheMainTablesDefaultRouteCounts();
    void aTunDeviceIsAVpn();
    void aFullTunnelKeepsTheLinkBeneath_data();
    void aFullTunnelKeepsTheLinkBeneath();
    void ethernetFramedTunnelsAreVpns_data();
    void ethernetFramedTunnelsAreVpns();
    void stackedLinksTakeTheKindBeneath_data();
    void stackedLinksTakeTheKindBeneath();

private:
    // Runs `ip <arguments>`; fails the test when it does not succeed.
    void ip(const QStringList &arguments);
    // Runs `ip <arguments>`, for what the kernel here may not have: whether it succeeded.
    bool tryIp(const QStringList &arguments);
    // The connections as the app reads them where NetworkManager is absent.
    Kinds connectionsNow();

    QString m_ip;
};

// The checks return from this helper alone: after a failure the calling test is marked as failed
// but goes on with its next line.
void TestKernelViewInNamespace::ip(const QStringList &arguments)
{
    QProcess process;
    process.start(m_ip, arguments);
    QVERIFY2(process.waitForFinished(), qPrintable(arguments.join(u' ')));
    // The message joins the arguments and what `ip` wrote to standard error, so that a failure
    // shows both the command and the kernel's reason.
    QVERIFY2(process.exitCode() == 0,
             qPrintable(arguments.join(u' ') + QStringLiteral(": ")
                        + QString::fromLocal8Bit(process.readAllStandardError())));
}

// A program that could not be started, ran past the default wait of 30 seconds or crashed counts
// as "no" as well. Nothing is recorded as a test failure, so callers can turn the answer into a
// skip or ignore it.
bool TestKernelViewInNamespace::tryIp(const QStringList &arguments)
{
    QProcess process;
    process.start(m_ip, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes a new monitor for each call, so the answer is a reading of the present state and owes
// nothing to earlier notices. Tests that check the notices keep a monitor of their own instead.
Kinds TestKernelViewInNamespace::connectionsNow()
{
    const auto monitor = makeKernelConnectivityMonitor();
    return test::awaitTask(monitor->currentConnections());
}

void TestKernelViewInNamespace::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so none of them changes links or
    // routes outside a namespace made for it.
    if (!qEnvironmentVariableIsSet("VELMO_NET_NAMESPACE_SYSFS"))
        QSKIP("no network namespace of our own with its own sysfs (user namespaces are not allowed here)");
    m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    QVERIFY2(!m_ip.isEmpty(), "ip (Debian package iproute2) is not installed");
    // A wired link: one end of a veth pair, both ends up so that it has a carrier.
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    ip({QStringLiteral("link"), QStringLiteral("add"), kWired, QStringLiteral("type"), QStringLiteral("veth"),
        QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("velmo1")});
    ip({QStringLiteral("link"), QStringLiteral("set"), kWired, QStringLiteral("up")});
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("velmo1"), QStringLiteral("up")});
    ip({QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.9.0.1/24"), QStringLiteral("dev"),
        kWired});
    // Without nodad the address would stay tentative while the kernel looks for duplicates, and
    // could not yet be used as a local address.
    ip({QStringLiteral("-6"), QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("fd09::1/64"),
        QStringLiteral("dev"), kWired, QStringLiteral("nodad")});
    // The kernel tells a new carrier a moment after the link is switched on.
    QTRY_COMPARE_WITH_TIMEOUT(operstate(kWired), QByteArray("up"), 10000);
    // The starting point of every test: a link with carrier, addresses and connected routes, but
    // no default route, is not yet a connection.
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});
}

// What a test that failed halfway left behind, so that the next one starts from the wired link alone.
void TestKernelViewInNamespace::cleanup()
{
    // A test that passes has removed its own things, and one that skips does so before it leaves
    // anything behind, so only a failure needs the work below.
    if (!QTest::currentTestFailed())
        return;
    // Not all of these exist after a given failure, hence tryIp(). The tun device is missing from
    // the list because HeldTun's destructor has already removed it, and a veth peer goes together
    // with its other end.
    for (const char *link : {"velmotnl0", "velmoup0", "velmolow0"})
        tryIp({QStringLiteral("link"), QStringLiteral("del"), QString::fromLatin1(link)});
    // Routes added by `ip route add` without a protocol are marked "boot". Flushing only those
    // leaves the connected routes, which are marked "kernel", so that the gateways of the next
    // test can still be reached.
    for (const char *family : {"-4", "-6"}) {
        for (const char *table : {"main", "100"})
            tryIp({QString::fromLatin1(family), QStringLiteral("route"), QStringLiteral("flush"),
                   QStringLiteral("table"), QString::fromLatin1(table), QStringLiteral("proto"),
                   QStringLiteral("boot")});
    }
}

void TestKernelViewInNamespace::onlyTheMainTablesDefaultRouteCounts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("gateway");
    // Each gateway lies in the subnet that initTestCase() gave the wired link for that family;
    // otherwise the kernel would refuse the route.
    QTest::newRow("IPv4") << QStringLiteral("-4") << QStringLiteral("10.9.0.2");
    QTest::newRow("IPv6") << QStringLiteral("-6") << QStringLiteral("fd09::2");
}

void TestKernelViewInNamespace::onlyTheMainTablesDefaultRouteCounts()
{
    QFETCH(QString, family);
    QFETCH(QString, gateway);
    // Shared by the add and del commands, so that what is removed is exactly what was added.
    const QStringList route{QStringLiteral("default"), QStringLiteral("via"), gateway, QStringLiteral("dev"), kWired};

    // As a full-tunnel VPN or a VRF sets it up: the default route in a table of its own, and a
    // rule that sends only some traffic there.
    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("add")} + route
       + QStringList{QStringLiteral("table"), QStringLiteral("100")});
    // The mark 0x64 is 100 in decimal, like the table. Traffic without the mark never looks into
    // that table, so its default route must not count as a connection.
    ip({family, QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("fwmark"), QStringLiteral("0x64"),
        QStringLiteral("lookup"), QStringLiteral("100")});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});

    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("add")} + route);
    QTRY_COMPARE(connectionsNow(), Kinds{ConnectionKind::Ethernet});

    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("del")} + route);
    // A deletion that names no table works on the main one, so the copy in table 100 needs a
    // command of its own.
    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("del")} + route
       + QStringList{QStringLiteral("table"), QStringLiteral("100")});
    ip({family, QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("fwmark"), QStringLiteral("0x64"),
        QStringLiteral("lookup"), QStringLiteral("100")});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});
}

void TestKernelViewInNamespace::aTunDeviceIsAVpn()
{
    // Held to the end of the test, since the device and its carrier would vanish with it.
    const HeldTun tun(kTunnel);
    if (!tun.isOpen())
        QSKIP("no tun device can be made here (/dev/net/tun)");
    ip({QStringLiteral("link"), QStringLiteral("set"), kTunnel, QStringLiteral("up")});
    ip({QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.8.0.1/24"), QStringLiteral("dev"),
        kTunnel});
    // A tun device has no neighbours to address, so the default route names the device and no
    // gateway.
    const QStringList throughTunnel{QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                                    QStringLiteral("dev"), kTunnel};
    ip(throughTunnel);
    QTRY_COMPARE(connectionsNow(), Kinds{ConnectionKind::Vpn});

    // A wired default route beside it, with a higher metric.
    const QStringList wired{QStringLiteral("route"),
                            QStringLiteral("add"),
                            QStringLiteral("default"),
                            QStringLiteral("via"),
                            QStringLiteral("10.9.0.2"),
                            QStringLiteral("dev"),
                            kWired,
                            QStringLiteral("metric"),
                            QStringLiteral("500")};
    ip(wired);
    // The tunnel's route, added without a metric, is preferred over the wired one with 500. Both
    // kinds are expected all the same: a default route counts even when another one takes
    // precedence.
    QTRY_COMPARE(connectionsNow(), (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
    // Two default routes exist here, and `dev` selects the one to delete.
    ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default"), QStringLiteral("dev"), kWired});
    ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default"), QStringLiteral("dev"), kTunnel});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});

    // One default route over both, as a multipath route: each of its next hops counts.
    ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("nexthop"),
        QStringLiteral("via"), QStringLiteral("10.9.0.2"), QStringLiteral("dev"), kWired, QStringLiteral("nexthop"),
        QStringLiteral("dev"), kTunnel});
    // The kernel reports such a route with a list of next hops in place of a single outgoing link,
    // so a reader that looked only for the latter would find neither kind.
    QTRY_COMPARE(connectionsNow(), (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
    ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")});
}

void TestKernelViewInNamespace::aFullTunnelKeepsTheLinkBeneath_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("gateway");
    // Both servers are single hosts from the ranges reserved for documentation. They lie outside
    // the wired link's subnets, so they are reached through the gateway as with a real VPN server.
    QTest::newRow("IPv4") << QStringLiteral("-4") << QStringLiteral("203.0.113.7/32") << QStringLiteral("10.9.0.2");
    QTest::newRow("IPv6") << QStringLiteral("-6") << QStringLiteral("2001:db8::7/128") << QStringLiteral("fd09::2");
}

void TestKernelViewInNamespace::aFullTunnelKeepsTheLinkBeneath()
{
    QFETCH(QString, family);
    QFETCH(QString, server);
    QFETCH(QString, gateway);
    // Declared before the monitor and the spy, hence destroyed after them: the removal of the
    // device can no longer add a report.
    const HeldTun tun(kTunnel);
    if (!tun.isOpen())
        QSKIP("no tun device can be made here (/dev/net/tun)");
    ip({QStringLiteral("link"), QStringLiteral("set"), kTunnel, QStringLiteral("up")});
    // One monitor all along, as the app keeps it: each step below reaches it as the kernel's
    // notice, without a new reading being asked for.
    const auto monitor = makeKernelConnectivityMonitor();
    // Connected before the first reading, so that the initial None is the first entry of the list
    // compared at the end.
    QSignalSpy spy(monitor.get(), &IConnectivityMonitor::connectionsChanged);
    QCOMPARE(test::awaitTask(monitor->currentConnections()), Kinds{ConnectionKind::None});

    const QStringList route{family, QStringLiteral("route")};
    const QStringList throughTunnel{QStringLiteral("default"), QStringLiteral("dev"), kTunnel};
    ip(route + QStringList{QStringLiteral("add")} + throughTunnel);
    QTRY_COMPARE(lastReport(spy), Kinds{ConnectionKind::Vpn});

    // As a VPN client sets it up: its server's address through the wired link's gateway.
    const QStringList toServer{server, QStringLiteral("via"), gateway, QStringLiteral("dev"), kWired};
    ip(route + QStringList{QStringLiteral("add")} + toServer);
    // The wired link has no default route here; the route to the server through its gateway is
    // enough to make it count beneath the tunnel. A new monitor has to agree with the one that
    // followed the notices.
    QTRY_COMPARE(lastReport(spy), (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
    QCOMPARE(connectionsNow(), (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
    ip(route + QStringList{QStringLiteral("del")} + toServer);
    QTRY_COMPARE(lastReport(spy), Kinds{ConnectionKind::Vpn});

    // The same route in a policy table only: the wired link still carries nothing of the main table.
    const QStringList inPolicyTable{QStringLiteral("table"), QStringLiteral("100")};
    ip(route + QStringList{QStringLiteral("add")} + toServer + inPolicyTable);
    // Read through a new monitor, because the list is expected to stay the same and the kept
    // monitor then has nothing to report that could be waited for.
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::Vpn});
    ip(route + QStringList{QStringLiteral("del")} + toServer + inPolicyTable);

    ip(route + QStringList{QStringLiteral("del")} + throughTunnel);
    QTRY_COMPARE(lastReport(spy), Kinds{ConnectionKind::None});
    // The whole sequence is compared, so a repeated or passing extra list fails the test too. The
    // steps in the policy table must not appear in it.
    QCOMPARE(reports(spy),
             (QList<Kinds>{{ConnectionKind::None},
                           {ConnectionKind::Vpn},
                           {ConnectionKind::Ethernet, ConnectionKind::Vpn},
                           {ConnectionKind::Vpn},
                           {ConnectionKind::None}}));
}

void TestKernelViewInNamespace::ethernetFramedTunnelsAreVpns_data()
{
    // The arguments of `ip link add <name> type <kind> ...`, over the wired link's addresses.
    QTest::addColumn<QStringList>("tunnel");
    // Splits at each single space, so a doubled space in a row would hand `ip` an empty argument.
    const auto words = [](const char *text) { return QString::fromLatin1(text).split(u' '); };
    QTest::newRow("VXLAN") << words("type vxlan id 42 dev velmo0 local 10.9.0.1 remote 10.9.0.2 dstport 4789");
    QTest::newRow("Geneve") << words("type geneve id 42 remote 10.9.0.2");
    QTest::newRow("GRE-TAP") << words("type gretap local 10.9.0.1 remote 10.9.0.2");
    QTest::newRow("IPv6 GRE-TAP") << words("type ip6gretap local fd09::1 remote fd09::2");
    QTest::newRow("ERSPAN") << words("type erspan local 10.9.0.1 remote 10.9.0.2 seq key 1 erspan_ver 1 erspan 1");
}

void TestKernelViewInNamespace::ethernetFramedTunnelsAreVpns()
{
    QFETCH(QStringList, tunnel);
    const QString name = QStringLiteral("velmotnl0");
    // The name goes between `add` and the row's words, which begin with `type`. Many of these
    // kinds need a kernel module, so a refusal skips the row instead of failing it.
    if (!tryIp(QStringList{QStringLiteral("link"), QStringLiteral("add"), name} + tunnel))
        QSKIP("the kernel here cannot make this kind of link");
    ip({QStringLiteral("link"), QStringLiteral("set"), name, QStringLiteral("up")});
    ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"), name});
    // These links carry Ethernet frames just as the wired one does, so the framing alone cannot
    // tell them apart; the kind of link has to decide.
    QTRY_COMPARE(connectionsNow(), Kinds{ConnectionKind::Vpn});
    // The default route goes with the link, so it needs no deletion of its own.
    ip({QStringLiteral("link"), QStringLiteral("del"), name});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});
}

void TestKernelViewInNamespace::stackedLinksTakeTheKindBeneath_data()
{
    QTest::addColumn<bool>("overTap");
    QTest::addColumn<QStringList>("stacked");
    QTest::addColumn<Kinds>("expected");
    const QStringList vlan{QStringLiteral("vlan"), QStringLiteral("id"), QStringLiteral("5")};
    const QStringList macvlan{QStringLiteral("macvlan")};
    QTest::newRow("a VLAN over a veth") << false << vlan << Kinds{ConnectionKind::Ethernet};
    QTest::newRow("a macvlan over a veth") << false << macvlan << Kinds{ConnectionKind::Ethernet};
    // The same two stacked kinds as above with another answer: only the link beneath differs, so
    // the kind has to come from there.
    QTest::newRow("a VLAN over a tap device") << true << vlan << Kinds{ConnectionKind::Vpn};
    QTest::newRow("a macvlan over a tap device") << true << macvlan << Kinds{ConnectionKind::Vpn};
}

void TestKernelViewInNamespace::stackedLinksTakeTheKindBeneath()
{
    QFETCH(bool, overTap);
    QFETCH(QStringList, stacked);
    QFETCH(Kinds, expected);
    const QString lower = QStringLiteral("velmolow0");
    const QString upper = QStringLiteral("velmoup0");
    // Stays null in the veth rows. The pointer lets the tap device be dropped in the middle of the
    // test, which a plain local could not do.
    std::unique_ptr<HeldTun> tap;
    if (overTap) {
        tap = std::make_unique<HeldTun>(lower, IFF_TAP);
        if (!tap->isOpen())
            QSKIP("no tap device can be made here (/dev/net/tun)");
    } else {
        ip({QStringLiteral("link"), QStringLiteral("add"), lower, QStringLiteral("type"), QStringLiteral("veth"),
            QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("velmolow1")});
        // A veth end has a carrier only while its peer is up as well.
        ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("velmolow1"), QStringLiteral("up")});
    }
    // Has to come before the upper link is switched on: a VLAN cannot be brought up while the link
    // beneath it is down.
    ip({QStringLiteral("link"), QStringLiteral("set"), lower, QStringLiteral("up")});
    if (!tryIp(QStringList{QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("link"), lower,
                           QStringLiteral("name"), upper, QStringLiteral("type")}
               + stacked)) {
        // The lower link is removed by hand because cleanup() does nothing after a skip. With a
        // tap device the reset has already done it, and the deletion that follows fails without
        // consequence.
        tap.reset();
        tryIp({QStringLiteral("link"), QStringLiteral("del"), lower});
        QSKIP("the kernel here cannot make this kind of link");
    }
    ip({QStringLiteral("link"), QStringLiteral("set"), upper, QStringLiteral("up")});
    ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"), upper});
    const auto monitor = makeKernelConnectivityMonitor();
    // The same monitor stays until the link is gone, so the final None has to come from the
    // kernel's notice and not from a new reading.
    QSignalSpy spy(monitor.get(), &IConnectivityMonitor::connectionsChanged);
    QTRY_COMPARE(test::awaitTask(monitor->currentConnections()), expected);

    // The link beneath goes, and the stacked one with it.
    if (tap)
        tap.reset();
    else
        ip({QStringLiteral("link"), QStringLiteral("del"), lower});
    // Neither the upper link nor its default route is deleted here: both vanish with the lower
    // link, which leaves the namespace as the next row expects it.
    QTRY_COMPARE(lastReport(spy), Kinds{ConnectionKind::None});
}

QTEST_GUILESS_MAIN(TestKernelViewInNamespace)
#include "test_kernel_view_in_namespace.moc"

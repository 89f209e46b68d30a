// The kernel's view of the connections over real links and routes, in a network namespace of the
// test's own with its own sysfs (see run_in_net_namespace.sh), changed with iproute2's `ip`.
#include "platform/connectivity/connections_to_string.h"
#include "platform/connectivity/kernel_connectivity_view.h"
#include "platform/connectivity/system_connectivity_monitor.h"
#include "support/await_task.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace velmo;
using namespace velmo::connectivity;

using Kinds = QList<ConnectionKind>;

namespace {

const QString kWired = QStringLiteral("velmo0");
const QString kTunnel = QStringLiteral("velmotun0");

QByteArray operstate(const QString &link)
{
    QFile file(QStringLiteral("/sys/class/net/") + link + QStringLiteral("/operstate"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A tun device for as long as it is held open: only then has it a carrier.
class HeldTun {
public:
    explicit HeldTun(const QString &name) : m_fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
        if (::ioctl(m_fd, TUNSETIFF, &request) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldTun()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldTun(const HeldTun &) = delete;
    HeldTun &operator=(const HeldTun &) = delete;

    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

class TestKernelViewInNamespace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void onlyTheMainTablesDefaultRouteCounts_data();
    void onlyTheMainTablesDefaultRouteCounts();
    void aTunDeviceIsAVpn();

private:
    // Runs `ip <arguments>`; fails the test when it does not succeed.
    void ip(const QStringList &arguments);
    // The connections as the app reads them where NetworkManager is absent.
    Kinds connectionsNow();

    QString m_ip;
};

void TestKernelViewInNamespace::ip(const QStringList &arguments)
{
    QProcess process;
    process.start(m_ip, arguments);
    QVERIFY2(process.waitForFinished(), qPrintable(arguments.join(u' ')));
    QVERIFY2(process.exitCode() == 0,
             qPrintable(arguments.join(u' ') + QStringLiteral(": ")
                        + QString::fromLocal8Bit(process.readAllStandardError())));
}

Kinds TestKernelViewInNamespace::connectionsNow()
{
    const auto monitor = makeKernelConnectivityMonitor();
    return test::awaitTask(monitor->currentConnections());
}

void TestKernelViewInNamespace::initTestCase()
{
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
    ip({QStringLiteral("-6"), QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("fd09::1/64"),
        QStringLiteral("dev"), kWired, QStringLiteral("nodad")});
    // The kernel tells a new carrier a moment after the link is switched on.
    QTRY_COMPARE_WITH_TIMEOUT(operstate(kWired), QByteArray("up"), 10000);
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});
}

void TestKernelViewInNamespace::onlyTheMainTablesDefaultRouteCounts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("gateway");
    QTest::newRow("IPv4") << QStringLiteral("-4") << QStringLiteral("10.9.0.2");
    QTest::newRow("IPv6") << QStringLiteral("-6") << QStringLiteral("fd09::2");
}

void TestKernelViewInNamespace::onlyTheMainTablesDefaultRouteCounts()
{
    QFETCH(QString, family);
    QFETCH(QString, gateway);
    const QStringList route{QStringLiteral("default"), QStringLiteral("via"), gateway, QStringLiteral("dev"), kWired};

    // As a full-tunnel VPN or a VRF sets it up: the default route in a table of its own, and a
    // rule that sends only some traffic there.
    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("add")} + route
       + QStringList{QStringLiteral("table"), QStringLiteral("100")});
    ip({family, QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("fwmark"), QStringLiteral("0x64"),
        QStringLiteral("lookup"), QStringLiteral("100")});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});

    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("add")} + route);
    QTRY_COMPARE(connectionsNow(), Kinds{ConnectionKind::Ethernet});

    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("del")} + route);
    ip(QStringList{family, QStringLiteral("route"), QStringLiteral("del")} + route
       + QStringList{QStringLiteral("table"), QStringLiteral("100")});
    ip({family, QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("fwmark"), QStringLiteral("0x64"),
        QStringLiteral("lookup"), QStringLiteral("100")});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});
}

void TestKernelViewInNamespace::aTunDeviceIsAVpn()
{
    const HeldTun tun(kTunnel);
    if (!tun.isOpen())
        QSKIP("no tun device can be made here (/dev/net/tun)");
    ip({QStringLiteral("link"), QStringLiteral("set"), kTunnel, QStringLiteral("up")});
    ip({QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.8.0.1/24"), QStringLiteral("dev"),
        kTunnel});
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
    QTRY_COMPARE(connectionsNow(), (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
    ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default"), QStringLiteral("dev"), kWired});
    ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default"), QStringLiteral("dev"), kTunnel});
    QCOMPARE(connectionsNow(), Kinds{ConnectionKind::None});

    // One default route over both, as a multipath route: each of its next hops counts.
    ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("nexthop"),
        QStringLiteral("via"), QStringLiteral("10.9.0.2"), QStringLiteral("dev"), kWired, QStringLiteral("nexthop"),
        QStringLiteral("dev"), kTunnel});
    QTRY_COMPARE(connectionsNow(), (Kinds{ConnectionKind::Ethernet, ConnectionKind::Vpn}));
}

QTEST_GUILESS_MAIN(TestKernelViewInNamespace)
#include "test_kernel_view_in_namespace.moc"

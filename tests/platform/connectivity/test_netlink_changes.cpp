// The kernel's own change notifications, in a network namespace of the test's own (see
// run_in_net_namespace.sh), where changing links and routes touches nothing of the machine.
#include "platform/connectivity/kernel_change_source.h"

#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmo::connectivity;

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Runs one request on a socket of `family`; an error text, empty when done.
template <class Request>
QString request(int family, unsigned long code, Request &data)
{
    const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return lastError();
    const QString error = ::ioctl(socket, code, &data) == 0 ? QString() : lastError();
    ::close(socket);
    return error;
}

ifreq loopbackRequest()
{
    ifreq data{};
    std::strncpy(data.ifr_name, "lo", IFNAMSIZ - 1);
    return data;
}

// As `ip link set lo mtu 1500`: a change of the link alone while it is down.
QString changeLoopbackMtu()
{
    auto data = loopbackRequest();
    data.ifr_mtu = 1500;
    return request(AF_INET, SIOCSIFMTU, data);
}

QString switchLoopbackOn()
{
    auto data = loopbackRequest();
    if (const auto error = request(AF_INET, SIOCGIFFLAGS, data); !error.isEmpty())
        return error;
    data.ifr_flags |= IFF_UP;
    return request(AF_INET, SIOCSIFFLAGS, data);
}

// As `ip route add 10.0.0.0/8 dev lo`.
QString addIpv4Route()
{
    rtentry data{};
    auto *destination = reinterpret_cast<sockaddr_in *>(&data.rt_dst);
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = htonl(0x0a000000);
    auto *mask = reinterpret_cast<sockaddr_in *>(&data.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xff000000);
    data.rt_flags = RTF_UP;
    char device[] = "lo";
    data.rt_dev = device;
    return request(AF_INET, SIOCADDRT, data);
}

// As `ip -6 route add fd00::/64 dev lo`.
QString addIpv6Route()
{
    in6_rtmsg data{};
    data.rtmsg_dst.s6_addr[0] = 0xfd;
    data.rtmsg_dst_len = 64;
    data.rtmsg_metric = 1;
    data.rtmsg_flags = RTF_UP;
    data.rtmsg_ifindex = static_cast<int>(if_nametoindex("lo"));
    return request(AF_INET6, SIOCADDRT, data);
}

} // namespace

class TestNetlinkChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linkAndRouteChangesAreTold();
};

void TestNetlinkChanges::linkAndRouteChangesAreTold()
{
    if (!qEnvironmentVariableIsSet("VELMO_NET_NAMESPACE"))
        QSKIP("no network namespace of our own (user namespaces are not allowed here)");

    // Each change alone, to a source opened just before it, so each group is seen to be heard.
    const auto toldOf = [](const char *what, QString (*change)()) {
        NetlinkChangeSource source;
        QVERIFY(source.isListening());
        QSignalSpy changes(&source, &IKernelChangeSource::changed);
        const QString error = change();
        QVERIFY2(error.isEmpty(), qPrintable(QString::fromLatin1(what) + QStringLiteral(": ") + error));
        QVERIFY2(changes.wait(), what);
    };
    toldOf("a link changed", changeLoopbackMtu);
    QCOMPARE(switchLoopbackOn(), QString());
    toldOf("an IPv4 route added", addIpv4Route);
    toldOf("an IPv6 route added", addIpv6Route);
}

QTEST_GUILESS_MAIN(TestNetlinkChanges)
#include "test_netlink_changes.moc"

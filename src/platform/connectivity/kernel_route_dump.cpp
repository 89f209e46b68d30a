#include "platform/connectivity/kernel_route_dump.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmo::connectivity {

namespace {

// The kernel answers a dump from memory at once; the limit only keeps a wedged socket from
// holding the event loop.
constexpr time_t kAnswerSeconds = 1;

class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

void addInterface(int index, QSet<QString> &interfaces)
{
    char name[IF_NAMESIZE] = {};
    // An interface gone since the kernel listed the route has no name any more.
    if (index > 0 && ::if_indextoname(static_cast<unsigned>(index), name))
        interfaces.insert(QString::fromLocal8Bit(name));
}

void addNextHops(const rtattr *multipath, QSet<QString> &interfaces)
{
    auto *hop = static_cast<const rtnexthop *>(RTA_DATA(multipath));
    auto left = static_cast<int>(RTA_PAYLOAD(multipath));
    while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) && hop->rtnh_len <= left) {
        if (!(hop->rtnh_flags & RTNH_F_DEAD))
            addInterface(hop->rtnh_ifindex, interfaces);
        left -= RTNH_ALIGN(hop->rtnh_len);
        hop = RTNH_NEXT(hop);
    }
}

void addIfMainDefault(const nlmsghdr *message, QSet<QString> &interfaces)
{
    if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return;
    auto *route = static_cast<const rtmsg *>(NLMSG_DATA(message));
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST || (route->rtm_flags & RTM_F_CLONED))
        return;
    // rtm_table holds only ids below 256; RTA_TABLE, when there, is the whole id.
    unsigned table = route->rtm_table;
    int outputInterface = 0;
    const rtattr *multipath = nullptr;
    auto left = static_cast<int>(RTM_PAYLOAD(message));
    for (auto *attribute = RTM_RTA(route); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(__u32))
            std::memcpy(&table, RTA_DATA(attribute), sizeof(__u32));
        else if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
            std::memcpy(&outputInterface, RTA_DATA(attribute), sizeof(int));
        else if (attribute->rta_type == RTA_MULTIPATH)
            multipath = attribute;
    }
    if (table != RT_TABLE_MAIN)
        return;
    addInterface(outputInterface, interfaces);
    if (multipath)
        addNextHops(multipath, interfaces);
}

// One family's routes; false when the dump failed or was cut short.
bool dumpFamily(const NetlinkSocket &socket, unsigned char family, __u32 sequence, QSet<QString> &interfaces)
{
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel)
        < 0)
        return false;

    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof sender;
        const auto size =
            ::recvfrom(socket.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &senderSize);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (sender.nl_pid != 0)
            continue; // only the kernel's answer counts
        auto left = static_cast<unsigned>(size);
        for (auto *message = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return true;
            if (message->nlmsg_type == NLMSG_ERROR || (message->nlmsg_flags & NLM_F_DUMP_INTR))
                return false;
            addIfMainDefault(message, interfaces);
        }
    }
}

} // namespace

std::optional<QSet<QString>> dumpMainTableDefaultRoutes()
{
    const NetlinkSocket socket;
    if (socket.fd() < 0)
        return std::nullopt;
    const timeval limit{kAnswerSeconds, 0};
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return std::nullopt;
    QSet<QString> interfaces;
    if (!dumpFamily(socket, AF_INET, 1, interfaces) || !dumpFamily(socket, AF_INET6, 2, interfaces))
        return std::nullopt;
    return interfaces;
}

} // namespace velmo::connectivity

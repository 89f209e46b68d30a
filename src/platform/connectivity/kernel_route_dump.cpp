/*
 * Asks the kernel for its IPv4 and then its IPv6 routes and boils the answers down to two sets of
 * interface names. Each message goes to one collector, which drops what is not a unicast route of
 * the main table and takes interfaces from the route itself and from its next hops. Both families
 * fill the same sets. If either dump fails, what was gathered is thrown away, so half a picture is
 * not taken for the whole.
 */
#include "platform/connectivity/kernel_route_dump.h"

#include "platform/connectivity/netlink_dump.h"

#include <cstring>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace velmo::connectivity {

namespace {

QString interfaceName(int index)
{
    char name[IF_NAMESIZE] = {};
    // An interface gone since the kernel listed the route has no name any more.
    if (index > 0 && ::if_indextoname(static_cast<unsigned>(index), name))
        return QString::fromLocal8Bit(name);
    return {};
}

bool namesAGateway(const rtattr *attribute)
{
    // RTA_VIA: a gateway of the other family (an IPv4 route through an IPv6 neighbour).
    return attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA;
}

bool hopHasGateway(const rtnexthop *hop)
{
    // rtnh_len counts the hop's header and its attributes: 16 leaves 8 bytes, one IPv4 gateway.
    // The caller must have checked that it is at least the header's size, or this unsigned
    // subtraction would wrap.
    auto left = static_cast<int>(hop->rtnh_len - sizeof(rtnexthop));
    for (auto *attribute = RTNH_DATA(hop); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (namesAGateway(attribute))
            return true;
    }
    return false;
}

class RouteCollector {
public:
    explicit RouteCollector(MainTableRoutes &routes) : m_routes(routes) {}

    void add(const nlmsghdr &message)
    {
        if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        auto *route = static_cast<const rtmsg *>(NLMSG_DATA(&message));
        if (route->rtm_type != RTN_UNICAST || (route->rtm_flags & RTM_F_CLONED))
            return;
        // rtm_table holds only ids below 256; RTA_TABLE, when there, is the whole id.
        unsigned table = route->rtm_table;
        // Index 0 means no interface. A multipath route without RTA_OIF keeps it, and
        // addInterface() then drops the empty name.
        int outputInterface = 0;
        bool viaGateway = false;
        const rtattr *multipath = nullptr;
        auto left = static_cast<int>(RTM_PAYLOAD(&message));
        for (auto *attribute = RTM_RTA(route); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
            if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(__u32))
                std::memcpy(&table, RTA_DATA(attribute), sizeof(__u32));
            else if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
                std::memcpy(&outputInterface, RTA_DATA(attribute), sizeof(int));
            else if (attribute->rta_type == RTA_MULTIPATH)
                multipath = attribute;
            else if (namesAGateway(attribute))
                viaGateway = true;
        }
        // Tested only after the loop, because RTA_TABLE may still replace the id from the header.
        if (table != RT_TABLE_MAIN)
            return;
        const bool isDefault = route->rtm_dst_len == 0;
        addInterface(outputInterface, isDefault, viaGateway);
        if (multipath)
            addNextHops(multipath, isDefault);
    }

private:
    void addInterface(int index, bool isDefault, bool viaGateway)
    {
        if (!isDefault && !viaGateway)
            return;
        const QString name = interfaceName(index);
        if (name.isEmpty())
            return;
        // A default route through a gateway enters both sets, one straight out of a device only
        // this one.
        if (isDefault)
            m_routes.defaultRoutes.insert(name);
        if (viaGateway)
            m_routes.gatewayRoutes.insert(name);
    }

    void addNextHops(const rtattr *multipath, bool isDefault)
    {
        auto *hop = static_cast<const rtnexthop *>(RTA_DATA(multipath));
        auto left = static_cast<int>(RTA_PAYLOAD(multipath));
        while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop)
               && hop->rtnh_len <= left) {
            if (!(hop->rtnh_flags & RTNH_F_DEAD))
                addInterface(hop->rtnh_ifindex, isDefault, hopHasGateway(hop));
            // Must come before hop moves on, as it needs this hop's length. Rounding up to 4 can
            // take left below zero (18 bytes left, 20 taken), so it is signed and the loop ends.
            left -= RTNH_ALIGN(hop->rtnh_len);
            hop = RTNH_NEXT(hop);
        }
    }

    MainTableRoutes &m_routes;
};

} // namespace

std::optional<MainTableRoutes> dumpMainTableRoutes()
{
    NetlinkDumpSocket socket;
    MainTableRoutes routes;
    RouteCollector collector(routes);
    for (const unsigned char family : {AF_INET, AF_INET6}) {
        rtmsg request{};
        request.rtm_family = family;
        if (!socket.dump(RTM_GETROUTE, request, [&](const nlmsghdr &message) { collector.add(message); }))
            return std::nullopt;
    }
    return routes;
}

} // namespace velmo::connectivity

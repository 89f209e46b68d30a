/*
 * Asks the kernel for its links in one netlink dump and maps each interface name to its kind and
 * the name of the link beneath it. linkOf parses a message into a DumpedLink that knows the lower
 * link only by index. dumpLinkInfos turns indexes into names after the dump has ended, since a
 * lower link may be listed after the one stacked on it.
 */
#include "platform/connectivity/kernel_link_dump.h"

#include "platform/connectivity/netlink_dump.h"

#include <cstring>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace velmo::connectivity {

namespace {

// The payload size bounds the search for the terminating NUL, so text without one is not read past
// its attribute.
QString stringOf(const rtattr *attribute)
{
    const auto *text = static_cast<const char *>(RTA_DATA(attribute));
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(::strnlen(text, RTA_PAYLOAD(attribute))));
}

QString kindOf(const rtattr *linkInfo)
{
    // Signed because RTA_NEXT subtracts the padded size: a last attribute of 9 bytes takes off 12
    // and leaves -3, which RTA_OK refuses.
    auto left = static_cast<int>(RTA_PAYLOAD(linkInfo));
    for (auto *attribute = static_cast<const rtattr *>(RTA_DATA(linkInfo)); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == IFLA_INFO_KIND)
            return stringOf(attribute);
    }
    return {};
}

struct DumpedLink {
    QString name;
    LinkInfo info;
    // Interface index of the link beneath; 0 when there is none to look up in this dump.
    int lowerIndex = 0;
};

std::optional<DumpedLink> linkOf(const nlmsghdr &message)
{
    if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return std::nullopt;
    auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(&message));
    DumpedLink dumped;
    // Kept as a flag and applied after the loop, so the result does not depend on which of the two
    // attributes comes first.
    bool lowerElsewhere = false;
    auto left = static_cast<int>(IFLA_PAYLOAD(&message));
    for (auto *attribute = IFLA_RTA(link); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        switch (attribute->rta_type) {
        case IFLA_IFNAME:
            dumped.name = stringOf(attribute);
            break;
        case IFLA_LINK:
            if (RTA_PAYLOAD(attribute) >= sizeof(int))
                std::memcpy(&dumped.lowerIndex, RTA_DATA(attribute), sizeof(int));
            break;
        case IFLA_LINK_NETNSID: // IFLA_LINK counts in another namespace
            lowerElsewhere = true;
            break;
        case IFLA_LINKINFO:
            dumped.info.kind = kindOf(attribute);
            break;
        default:
            break;
        }
    }
    if (dumped.name.isEmpty())
        return std::nullopt;
    // A link that sits on nothing names itself.
    if (lowerElsewhere || dumped.lowerIndex == link->ifi_index)
        dumped.lowerIndex = 0;
    return dumped;
}

} // namespace

std::optional<LinkInfos> dumpLinkInfos()
{
    NetlinkDumpSocket socket;
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    QList<DumpedLink> links;
    QHash<int, QString> names;
    const bool dumped = socket.dump(RTM_GETLINK, request, [&](const nlmsghdr &message) {
        if (auto link = linkOf(message)) {
            names.insert(static_cast<const ifinfomsg *>(NLMSG_DATA(&message))->ifi_index, link->name);
            links.append(std::move(*link));
        }
    });
    if (!dumped)
        return std::nullopt;
    LinkInfos infos;
    for (auto &link : links) {
        // With eth0 at index 2, a VLAN whose lowerIndex is 2 gets "eth0"; an index the dump did
        // not list gives an empty name.
        if (link.lowerIndex > 0)
            link.info.lower = names.value(link.lowerIndex);
        infos.insert(link.name, link.info);
    }
    return infos;
}

} // namespace velmo::connectivity

#pragma once

#include <functional>
#include <linux/netlink.h>

namespace velmo::connectivity {

// A NETLINK_ROUTE socket for reading the kernel's tables whole, closed with the object.
class NetlinkDumpSocket {
public:
    NetlinkDumpSocket();
    ~NetlinkDumpSocket();
    NetlinkDumpSocket(const NetlinkDumpSocket &) = delete;
    NetlinkDumpSocket &operator=(const NetlinkDumpSocket &) = delete;

    using MessageHandler = std::function<void(const nlmsghdr &)>;

    // Asks for a dump of `type` (RTM_GETROUTE, RTM_GETLINK) with `body` (its rtmsg, ifinfomsg)
    // and hands each message of the kernel's answer to `onMessage`. False when the dump failed,
    // was cut short or did not come in time.
    template <class Body>
    bool dump(__u16 type, const Body &body, const MessageHandler &onMessage)
    {
        struct {
            nlmsghdr header;
            Body body;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
        request.header.nlmsg_type = type;
        request.body = body;
        return dump(request.header, onMessage);
    }

private:
    // `request` is a whole message; its flags and sequence number are set here.
    bool dump(nlmsghdr &request, const MessageHandler &onMessage);

    int m_fd = -1;
    __u32 m_sequence = 0;
};

} // namespace velmo::connectivity

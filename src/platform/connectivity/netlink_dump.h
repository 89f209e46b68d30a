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

    bool isOpen() const { return m_fd >= 0; }

    // Sends `request` (a whole message asking for a dump; its flags and sequence number are set
    // here) and hands each message of the kernel's answer to `onMessage`. False when the dump
    // failed, was cut short or did not come in time.
    bool dump(nlmsghdr &request, const std::function<void(const nlmsghdr &)> &onMessage);

private:
    int m_fd = -1;
    __u32 m_sequence = 0;
};

} // namespace velmo::connectivity

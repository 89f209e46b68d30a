#include "platform/connectivity/netlink_dump.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace velmo::connectivity {

namespace {
// The kernel answers a dump from memory at once; the limit only keeps a wedged socket from
// holding the event loop.
constexpr time_t kAnswerSeconds = 1;
// Twice the most the kernel puts in one datagram of a dump (32 KiB, unless a single message
// needs more).
constexpr size_t kDatagramSize = 65536;
} // namespace

NetlinkDumpSocket::NetlinkDumpSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
{
    const timeval limit{kAnswerSeconds, 0};
    if (m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

NetlinkDumpSocket::~NetlinkDumpSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NetlinkDumpSocket::dump(nlmsghdr &request, const MessageHandler &onMessage)
{
    if (m_fd < 0)
        return false;
    const __u32 sequence = ++m_sequence;
    request.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.nlmsg_seq = sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_fd, &request, request.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) < 0)
        return false;

    std::vector<nlmsghdr> storage(kDatagramSize / sizeof(nlmsghdr));
    auto *buffer = reinterpret_cast<char *>(storage.data());
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof sender;
        // MSG_TRUNC: the datagram's whole size, so that one too big for the buffer is told.
        const auto size =
            ::recvfrom(m_fd, buffer, kDatagramSize, MSG_TRUNC, reinterpret_cast<sockaddr *>(&sender), &senderSize);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (static_cast<size_t>(size) > kDatagramSize)
            return false;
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
            onMessage(*message);
        }
    }
}

} // namespace velmo::connectivity

#include "platform/connectivity/kernel_change_source.h"

#include "platform/logging/log_category.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::connectivity {

namespace {
const LogCategory kLog{QStringLiteral("Connectivity")};

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

NetlinkChangeSource::NetlinkChangeSource()
{
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket < 0) {
        kLog.warning(QStringLiteral("No netlink socket, network changes are not followed: ") + errorText(errno));
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        kLog.warning(QStringLiteral("Netlink refused the subscription, network changes are not followed: ")
                     + errorText(errno));
        ::close(socket);
        return;
    }
    m_socket = socket;
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &NetlinkChangeSource::onReadable);
}

NetlinkChangeSource::~NetlinkChangeSource()
{
    stopListening();
}

void NetlinkChangeSource::onReadable()
{
    // What the messages say does not matter: the view is read again whole. Emptying the socket
    // first makes one burst of messages one change.
    char buffer[8192];
    bool received = false;
    for (;;) {
        const auto size = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        // ENOBUFS: the kernel dropped messages it could not queue; something changed all the same.
        if (size >= 0 || errno == ENOBUFS) {
            received = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // Any other error would wake the notifier again and again without a message.
        kLog.warning(QStringLiteral("Netlink socket failed, network changes are no longer followed: ")
                     + errorText(errno));
        stopListening();
        break;
    }
    if (received)
        Q_EMIT changed();
}

void NetlinkChangeSource::stopListening()
{
    m_notifier.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

} // namespace velmo::connectivity

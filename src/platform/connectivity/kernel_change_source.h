#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace velmo::connectivity {

// Tells when the kernel's links or routes may have changed, so the view is read again.
class IKernelChangeSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~IKernelChangeSource() override = default;

Q_SIGNALS:
    // Something changed; a burst of changes may come as one signal.
    void changed();
};

// The kernel's own notifications: a NETLINK_ROUTE socket subscribed to the link, IPv4 route and
// IPv6 route groups, watched on the event loop. Without the socket (a sandbox) nothing is told.
class NetlinkChangeSource final : public IKernelChangeSource {
    Q_OBJECT

public:
    NetlinkChangeSource();
    ~NetlinkChangeSource() override;

    bool isListening() const { return m_socket >= 0; }

private:
    void onReadable();
    void stopListening();

    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// A change source the tests trigger by hand.
class FakeKernelChangeSource final : public IKernelChangeSource {
    Q_OBJECT

public:
    using IKernelChangeSource::IKernelChangeSource;

    void trigger() { Q_EMIT changed(); }
};

} // namespace velmo::connectivity

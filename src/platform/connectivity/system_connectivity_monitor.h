#pragma once

#include "platform/connectivity/connectivity_monitor.h"
#include "platform/connectivity/network_manager_mapping.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::connectivity {

class NetworkManagerMonitor;

// Qt's network information with its default backend.
std::unique_ptr<IConnectivityMonitor> makeNetworkInformationMonitor();
// The kernel's view of this system, following its netlink notifications.
std::unique_ptr<IConnectivityMonitor> makeKernelConnectivityMonitor();

// The app's monitor: NetworkManager while it is on the bus, otherwise the fallback (the kernel's
// view by default: Qt's network information on Linux knows only NetworkManager), switching when
// NetworkManager appears or leaves. Reports
// the current source's list and its changes; a switch reports the new source's list.
class SystemConnectivityMonitor final : public IConnectivityMonitor {
    Q_OBJECT

public:
    using FallbackFactory = std::function<std::unique_ptr<IConnectivityMonitor>()>;

    // The fallback is made the first time it is needed; a factory giving nothing leaves the list
    // empty (unknown) while NetworkManager is absent.
    explicit SystemConnectivityMonitor(QDBusConnection bus = QDBusConnection::systemBus(),
                                       QString service = nm::service(),
                                       FallbackFactory makeFallback = makeKernelConnectivityMonitor);
    ~SystemConnectivityMonitor() override;

    QCoro::Task<QList<ConnectionKind>> currentConnections() override;

    // Whether NetworkManager is the source; none until the bus has answered.
    std::optional<bool> usesNetworkManager() const { return m_managerPresent; }

private:
    IConnectivityMonitor *source();
    IConnectivityMonitor *sourceIfMade() const;
    void setManagerPresent(bool present);
    void onOwnerChanged(const QString &newOwner);
    void onSourceChanged(const QList<ConnectionKind> &connections);
    void report(quint64 read, const QList<ConnectionKind> &connections);
    static QCoro::Task<QList<ConnectionKind>> readSource(QPointer<SystemConnectivityMonitor> self, quint64 read);
    static QCoro::Task<QList<ConnectionKind>> query(QPointer<SystemConnectivityMonitor> self);

    QDBusConnection m_bus;
    QString m_service;
    FallbackFactory m_makeFallback;
    std::unique_ptr<NetworkManagerMonitor> m_networkManager;
    std::unique_ptr<IConnectivityMonitor> m_fallback;
    bool m_fallbackMade = false;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::optional<bool> m_managerPresent;
    LatestConnections m_latest;
};

} // namespace velmo::connectivity

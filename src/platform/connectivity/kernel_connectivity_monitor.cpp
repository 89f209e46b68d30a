#include "platform/connectivity/kernel_connectivity_monitor.h"

#include "platform/connectivity/kernel_connectivity_view.h"

namespace velmo::connectivity {

KernelConnectivityMonitor::KernelConnectivityMonitor(QString root, std::unique_ptr<IKernelChangeSource> changes)
    : m_root(std::move(root)), m_changes(std::move(changes))
{
    if (m_changes)
        connect(m_changes.get(), &IKernelChangeSource::changed, this, [this] { readAndReport(); });
}

KernelConnectivityMonitor::~KernelConnectivityMonitor() = default;

QCoro::Task<QList<ConnectionKind>> KernelConnectivityMonitor::currentConnections()
{
    co_return readAndReport();
}

QList<ConnectionKind> KernelConnectivityMonitor::readAndReport()
{
    auto connections = connectionsFromLinks(readDefaultRouteLinks(m_root));
    if (m_latest.accept(m_latest.startRead(), connections))
        Q_EMIT connectionsChanged(connections);
    return connections;
}

} // namespace velmo::connectivity

/*
 * Reads the kernel's links and routes through one path, readAndReport, for queries and change
 * signals alike, and lets m_latest decide whether the result is announced.
 */
#include "platform/connectivity/kernel_connectivity_monitor.h"

namespace velmo::connectivity {

KernelConnectivityMonitor::KernelConnectivityMonitor(QString root, std::unique_ptr<IKernelChangeSource> changes,
                                                     RouteReader routes, LinkInfoReader linkInfos)
    : m_root(std::move(root)), m_changes(std::move(changes)), m_routes(std::move(routes)),
      m_linkInfos(std::move(linkInfos))
{
    if (!m_routes)
        m_routes = [root = m_root] { return procfsRoutes(root); };
    if (m_changes)
        connect(m_changes.get(), &IKernelChangeSource::changed, this, [this] { readAndReport(); });
}

KernelConnectivityMonitor::~KernelConnectivityMonitor() = default;

QCoro::Task<QList<ConnectionKind>> KernelConnectivityMonitor::currentConnections()
{
    // Nothing suspends here, so a query that finds a change emits connectionsChanged before its
    // caller gets the answer.
    co_return readAndReport();
}

QList<ConnectionKind> KernelConnectivityMonitor::readAndReport()
{
    auto connections = connectionsFromLinks(readConnectedLinks(m_root, m_routes, m_linkInfos));
    // The first reading is announced even when it is the empty list, as m_latest has nothing to
    // compare it with.
    if (m_latest.accept(m_latest.startRead(), connections))
        Q_EMIT connectionsChanged(connections);
    return connections;
}

} // namespace velmo::connectivity

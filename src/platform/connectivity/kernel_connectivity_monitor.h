#pragma once

#include "platform/connectivity/connectivity_monitor.h"
#include "platform/connectivity/kernel_change_source.h"
#include "platform/connectivity/kernel_connectivity_view.h"

#include <QString>

#include <memory>

namespace velmo::connectivity {

// The connections as the kernel sees them (see readConnectedLinks), for systems without
// NetworkManager: read on each query and again on each change the source tells, announcing only
// a list that differs from the last one announced. The files and the route dump are small and
// answered from the kernel's memory, so reading them on the event loop never waits on a device.
class KernelConnectivityMonitor final : public IConnectivityMonitor {
    Q_OBJECT

public:
    // `root` is "/" with a NetlinkChangeSource, systemRoutes() and systemLinkInfos() on the
    // system; tests pass a made-up tree and a fake source. Without a source, only queries read;
    // without a route reader, the routes come from the tree's procfs; without a link reader, the
    // kinds come from the tree's sysfs alone.
    KernelConnectivityMonitor(QString root, std::unique_ptr<IKernelChangeSource> changes, RouteReader routes = {},
                              LinkInfoReader linkInfos = {});
    ~KernelConnectivityMonitor() override;

    QCoro::Task<QList<ConnectionKind>> currentConnections() override;

private:
    QList<ConnectionKind> readAndReport();

    QString m_root;
    std::unique_ptr<IKernelChangeSource> m_changes;
    RouteReader m_routes;
    LinkInfoReader m_linkInfos;
    LatestConnections m_latest;
};

} // namespace velmo::connectivity

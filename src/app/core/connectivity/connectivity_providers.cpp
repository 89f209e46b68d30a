/*
 * Joins a one-off query and a change signal of the monitor into one stream of connection kinds.
 * The signal handler is connected before the query starts, and both share a flag that lets a
 * change overrule an answer still under way.
 */
#include "app/core/connectivity/connectivity_providers.h"

#include "platform/connectivity/system_connectivity_monitor.h"

namespace velmo::core {

using connectivity::ConnectionKind;
using connectivity::IConnectivityMonitor;
using ConnectionSink = state::StreamSink<QList<ConnectionKind>>;

namespace {

QCoro::Task<> deliverFirstQuery(std::shared_ptr<IConnectivityMonitor> monitor, ConnectionSink sink,
                                std::shared_ptr<bool> changeSeen)
{
    auto connections = co_await monitor->currentConnections();
    // The sink may have been unmounted while the query was suspended, so both tests come after the
    // await, right before the add.
    if (!*changeSeen && sink.mounted())
        sink.add(std::move(connections));
}

} // namespace

const state::Provider<std::shared_ptr<IConnectivityMonitor>> connectivityMonitorProvider =
    state::provider<std::shared_ptr<IConnectivityMonitor>>(
        QStringLiteral("connectivityMonitorProvider"), [](state::Ref &) -> std::shared_ptr<IConnectivityMonitor> {
            return std::make_shared<connectivity::SystemConnectivityMonitor>();
        });

void streamConnections(state::Ref ref, ConnectionSink sink)
{
    const auto monitor = ref.watch(connectivityMonitorProvider);
    auto changeSeen = std::make_shared<bool>(false);
    const auto connection = QObject::connect(monitor.get(), &IConnectivityMonitor::connectionsChanged, monitor.get(),
                                             [sink, changeSeen](const QList<ConnectionKind> &connections) {
                                                 *changeSeen = true;
                                                 sink.add(connections);
                                             });
    // The monitor is its own context object, so without this the handler would stay connected for
    // as long as the monitor lives.
    ref.onDispose([connection] { QObject::disconnect(connection); });
    // The task is not awaited: the coroutine runs on by itself, its frame holding monitor, sink
    // and flag because they are passed by value.
    deliverFirstQuery(monitor, sink, changeSeen);
}

const state::StreamProvider<QList<ConnectionKind>> downloadConnectivityProvider =
    state::streamProvider<QList<ConnectionKind>>(QStringLiteral("downloadConnectivityProvider"), &streamConnections);

} // namespace velmo::core

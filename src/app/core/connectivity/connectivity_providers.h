#pragma once

#include "platform/connectivity/connection_kind.h"
#include "platform/connectivity/connectivity_monitor.h"
#include "platform/state/container.h"

#include <QList>

#include <memory>

namespace velmo::core {

// The connectivity monitor of the run: NetworkManager on the system bus, else the kernel's
// view. Tests override it with a connectivity::FakeConnectivityMonitor.
extern const state::Provider<std::shared_ptr<connectivity::IConnectivityMonitor>> connectivityMonitorProvider;

// Delivers one query of the monitor's current connections, then every change it reports. A change
// that arrives while the query is still out is newer: the query's answer is then dropped.
void streamConnections(state::Ref ref, state::StreamSink<QList<connectivity::ConnectionKind>> sink);

// The current connection kinds (an empty list while nothing can tell): the answer of one query
// first, then every change, never the same list twice in a row. Created on first use and kept for
// the whole run.
extern const state::StreamProvider<QList<connectivity::ConnectionKind>> downloadConnectivityProvider;

} // namespace velmo::core

/*
 * Answers queries from a list kept in memory, at once or, while held, after releaseQueries emits
 * the signal they wait on.
 */
#include "platform/connectivity/fake_connectivity_monitor.h"

#include <QCoroSignal>
#include <QPointer>

namespace velmo::connectivity {

FakeConnectivityMonitor::FakeConnectivityMonitor(QList<ConnectionKind> connections)
    : m_connections(normalizedConnections(std::move(connections)))
{}

QCoro::Task<QList<ConnectionKind>> FakeConnectivityMonitor::currentConnections()
{
    ++m_queryCount;
    // Copied before any wait, so a setConnections during the hold cannot alter this answer.
    auto answer = m_connections;
    if (m_holding) {
        // The monitor may be gone when the coroutine resumes, so its counter is reached only
        // through this guarded pointer.
        QPointer<FakeConnectivityMonitor> self(this);
        co_await qCoro(this, &FakeConnectivityMonitor::queriesReleased);
        if (self)
            ++self->m_answerCount;
        co_return answer;
    }
    ++m_answerCount;
    co_return answer;
}

void FakeConnectivityMonitor::setConnections(QList<ConnectionKind> connections)
{
    connections = normalizedConnections(std::move(connections));
    if (connections == m_connections)
        return;
    m_connections = connections;
    Q_EMIT connectionsChanged(m_connections);
}

void FakeConnectivityMonitor::releaseQueries()
{
    // Cleared before the signal, so a new query from a resumed caller does not wait again.
    m_holding = false;
    Q_EMIT queriesReleased();
}

} // namespace velmo::connectivity

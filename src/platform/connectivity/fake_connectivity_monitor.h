#pragma once

#include "platform/connectivity/connectivity_monitor.h"

namespace velmo::connectivity {

// A monitor whose connections are set by hand (tests).
class FakeConnectivityMonitor final : public IConnectivityMonitor {
    Q_OBJECT

public:
    explicit FakeConnectivityMonitor(QList<ConnectionKind> connections = {});

    QCoro::Task<QList<ConnectionKind>> currentConnections() override;

    // Normalizes the list and announces it when it differs from the current one.
    void setConnections(QList<ConnectionKind> connections);
    QList<ConnectionKind> connections() const { return m_connections; }
    int queryCount() const { return m_queryCount; }
    // Queries that have answered; whoever awaited an answer has run on by the time this counts it.
    int answerCount() const { return m_answerCount; }

    // While held, a query waits for releaseQueries() and then answers with the list of the
    // moment it was asked: a slow reading that a change overtakes.
    void holdQueries() { m_holding = true; }
    void releaseQueries();

Q_SIGNALS:
    void queriesReleased();

private:
    QList<ConnectionKind> m_connections;
    int m_queryCount = 0;
    int m_answerCount = 0;
    bool m_holding = false;
};

} // namespace velmo::connectivity

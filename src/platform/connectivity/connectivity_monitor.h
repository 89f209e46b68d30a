#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace velmo::connectivity {

// Tells which kinds of network connection the computer has now, and when that changes.
// Lists are normalized (each kind once, in ConnectionKind's order). An empty list means unknown:
// no backend could tell. Neither the query nor the signal ever fails.
class IConnectivityMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~IConnectivityMonitor() override = default;

    // Reads the current connections afresh.
    virtual QCoro::Task<QList<ConnectionKind>> currentConnections() = 0;

Q_SIGNALS:
    // Every change of the connections; never the same list twice in a row.
    void connectionsChanged(const QList<ConnectionKind> &connections);
};

// Orders the answers of reads that may overlap: an answer counts only when no read started after
// it has been counted already, and it is a change only when it differs from the last one counted.
class LatestConnections {
public:
    // Numbers a read that is about to start.
    quint64 startRead() { return ++m_started; }
    // Takes the answer of `read`; true when it is a change to announce.
    bool accept(quint64 read, const QList<ConnectionKind> &connections);
    const std::optional<QList<ConnectionKind>> &last() const { return m_last; }

private:
    quint64 m_started = 0;
    quint64 m_accepted = 0;
    std::optional<QList<ConnectionKind>> m_last;
};

} // namespace velmo::connectivity

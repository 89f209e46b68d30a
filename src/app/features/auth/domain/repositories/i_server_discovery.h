#pragma once

#include "app/features/auth/domain/models/discovered_server.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

namespace velmo::auth {

// One search for media servers on the local network. serverFound is emitted once per server id,
// in the order the replies arrived; finished once, when the search window ends or on cancel(),
// never from start() itself. The search never reports an error. Destroying it stops it silently.
class IServerDiscovery : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Sends the probe and starts the window. Only the first call counts.
    virtual void start() = 0;
    // Stops at once; emits finished when the search had started and not ended yet.
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;
    virtual bool isFinished() const = 0;
    // The servers reported so far, in order of arrival.
    virtual const QList<DiscoveredServer> &servers() const = 0;
    // Waits until the search has finished and gives every server it found.
    virtual QCoro::Task<QList<DiscoveredServer>> allServers() const = 0;

Q_SIGNALS:
    void serverFound(const velmo::auth::DiscoveredServer &server);
    void finished();
};

} // namespace velmo::auth

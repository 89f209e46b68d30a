#pragma once

#include <QObject>
#include <QVariantMap>

#include <memory>

namespace velmo::network {

// A message between the proxy's main side and its worker: a map with a "type".
using PortMessage = QVariantMap;

// The receiving end of a one-way message channel between threads. It lives on the thread that
// reads it; any thread may post to it through a PortHandle. Messages arrive in the order they
// were posted, from the owning thread's event loop.
class MessagePort final : public QObject {
    Q_OBJECT

public:
    // A port on the calling thread; deleted on its own thread once the last owner lets go.
    static std::shared_ptr<MessagePort> create();

    // Delivers on the port's thread; nothing happens once the port is closed or gone.
    static void post(const std::weak_ptr<MessagePort> &port, PortMessage message);
    // Closes the port from any thread: closed() fires once on its thread, nothing is received after.
    static void closeFrom(const std::weak_ptr<MessagePort> &port);

    void close();
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void received(const velmo::network::PortMessage &message);
    void closed();

private:
    MessagePort() = default;
    bool m_closed = false;
};

// A port passed inside a message (the worker's command port in "ready").
struct PortHandle {
    std::weak_ptr<MessagePort> port;
};

} // namespace velmo::network

Q_DECLARE_METATYPE(velmo::network::PortHandle)

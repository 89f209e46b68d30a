#pragma once

#include "app/features/auth/domain/repositories/i_server_discovery.h"
#include "platform/result/completion.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

class QUdpSocket;

namespace velmo::auth {

// Where the probe goes and how long replies are collected. The defaults are those of the local
// network search; tests point the probe at a responder on 127.0.0.1.
struct DiscoveryOptions {
    QHostAddress probeAddress = QHostAddress(QHostAddress::Broadcast); // 255.255.255.255
    quint16 probePort = 7359;
    std::chrono::milliseconds window = std::chrono::seconds(3);
};

// The probe datagram: the 22 bytes of "Who is JellyfinServer?", no terminator.
QByteArray discoveryProbe();

// Reads one reply datagram: strict UTF-8 JSON, an object whose "Id", "Name" and "Address" are
// texts. Anything else gives none.
std::optional<DiscoveredServer> parseDiscoveryReply(const QByteArray &datagram);

// One search for media servers on the local network: one UDP probe, then every reply that comes
// within the window. Each search has its own socket and its own set of ids; several may run at
// once. All on the thread that owns it, without blocking.
//
//   auto search = std::make_unique<ServerDiscovery>(clock);
//   connect(search.get(), &ServerDiscovery::serverFound, this, &Step::addServer);
//   connect(search.get(), &ServerDiscovery::finished, this, &Step::searchEnded);
//   search->start();
//   ...
//   search.reset(); // or search->cancel(): the socket is closed at once
//
// serverFound is emitted once per server id, in the order the replies arrived; a later reply with
// the same id is ignored even when its name or address differ. finished is emitted once, when the
// window ends or on cancel(), and never from start() itself: a socket that cannot be opened or a
// probe that cannot be sent ends the search empty one event-loop turn later. The search never
// reports an error. Destroying the object stops it silently (no finished).
//
// This is what the sign-in repository offers as AuthRepository.discoverServers(): each call
// creates a new ServerDiscovery that the caller owns. A coroutine that only wants the whole list
// awaits `search->allServers()`, or `collectDiscoveredServers(clock)`, which owns its search.
class ServerDiscovery final : public IServerDiscovery {
    Q_OBJECT

public:
    explicit ServerDiscovery(std::shared_ptr<Clock> clock = Clock::system(), DiscoveryOptions options = {},
                             QObject *parent = nullptr);
    ~ServerDiscovery() override;

    // Opens the socket, sends the probe and starts the window. Only the first call counts.
    void start() override;
    // Stops at once: closes the socket, ignores every later reply and emits finished (when the
    // search had started and not ended yet).
    void cancel() override;

    bool isRunning() const override { return m_state == State::running; }
    bool isFinished() const override { return m_state == State::finished; }
    // The servers reported so far, in order of arrival.
    const QList<DiscoveredServer> &servers() const override { return m_servers; }
    // Waits until the search has finished (window over or cancelled) and gives every server it
    // found. The waiter resumes before finished is emitted and may destroy the search then. A
    // search destroyed before it finished never resumes its waiters.
    QCoro::Task<QList<DiscoveredServer>> allServers() const override;

private:
    enum class State { idle, running, finished };
    // The socket may be dropped from inside its own readyRead (a listener that cancels), so it is
    // freed on the next turn of the event loop; close() has already given the port back by then.
    struct LaterDeleter {
        void operator()(QObject *object) const { object->deleteLater(); }
    };

    bool openAndProbe();
    void readReplies();
    void finish();
    void closeSocket();

    std::shared_ptr<Clock> m_clock;
    DiscoveryOptions m_options;
    State m_state = State::idle;
    std::unique_ptr<QUdpSocket, LaterDeleter> m_socket;
    std::unique_ptr<TimerHandle> m_window;
    QSet<QString> m_reportedIds;
    QList<DiscoveredServer> m_servers;
    Completion<QList<DiscoveredServer>> m_outcome;
};

// Runs one search to its end and gives every server found, in order of arrival.
QCoro::Task<QList<DiscoveredServer>> collectDiscoveredServers(std::shared_ptr<Clock> clock = Clock::system(),
                                                              DiscoveryOptions options = {});

} // namespace velmo::auth

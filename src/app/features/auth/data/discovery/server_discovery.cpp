/*
 * Broadcasts one probe and gathers the replies until the window or cancel() ends the search. The
 * state only moves forward, from idle through running to finished: start() opens the socket and
 * the timer, readReplies() fills the list, and finish() ends a running search, whatever the cause.
 * Listeners and waiters may destroy the object while it is calling them, so members are touched
 * afterwards only behind a guard.
 */
#include "app/features/auth/data/discovery/server_discovery.h"

#include "platform/json/bounded_json.h"

#include "platform/logging/logger.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QStringDecoder>
#include <QUdpSocket>

namespace velmo::auth {

QByteArray discoveryProbe()
{
    return QByteArrayLiteral("Who is JellyfinServer?");
}

std::optional<DiscoveredServer> parseDiscoveryReply(const QByteArray &datagram)
{
    // Strict UTF-8 first: a lenient decode would turn bad bytes into replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Being stateless, the decoder also reports a character cut off at the end of the datagram as
    // an error instead of waiting for more bytes.
    const QString text = decoder.decode(datagram);
    if (decoder.hasError())
        return std::nullopt;
    const auto utf8 = text.toUtf8();
    const auto json = velmo::json::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())), false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    DiscoveredServer server;
    for (auto [key, field] :
         {std::pair{"Id", &server.id}, std::pair{"Name", &server.name}, std::pair{"Address", &server.address}}) {
        const auto found = json.find(key);
        // One missing or non-text field drops the whole reply, so a half-filled server is never
        // returned. Empty texts are accepted.
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        *field = QString::fromStdString(found->get_ref<const std::string &>());
    }
    return server;
}

ServerDiscovery::ServerDiscovery(std::shared_ptr<Clock> clock, DiscoveryOptions options, QObject *parent)
    : IServerDiscovery(parent), m_clock(std::move(clock)), m_options(std::move(options))
{}

ServerDiscovery::~ServerDiscovery()
{
    m_window.reset();
    closeSocket();
}

void ServerDiscovery::start()
{
    if (m_state != State::idle)
        return;
    m_state = State::running;
    if (!openAndProbe()) {
        // The state stays running until the queued finish() arrives. A cancel() in between ends
        // the search at once, and the queued call then finds it finished and does nothing.
        closeSocket();
        // Listeners may connect right after start(): tell them on the next turn of the event loop.
        QMetaObject::invokeMethod(this, &ServerDiscovery::finish, Qt::QueuedConnection);
        return;
    }
    m_window = m_clock->startTimer(m_options.window, [this] { finish(); });
}

void ServerDiscovery::cancel()
{
    if (m_state == State::idle) {
        // Never started: nothing to close and nothing to announce.
        m_state = State::finished;
        // Waiters still get their answer, an empty list. A later start() does nothing because the
        // state is no longer idle.
        m_outcome.complete({});
        return;
    }
    finish();
}

bool ServerDiscovery::openAndProbe()
{
    m_socket.reset(new QUdpSocket);
    // Qt allows broadcasting on every UDP socket it opens. No address sharing: the port is ours.
    if (!m_socket->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress)) {
        logger().warning(QStringLiteral("Server discovery could not open a UDP socket: ") + m_socket->errorString());
        return false;
    }
    connect(m_socket.get(), &QUdpSocket::readyRead, this, &ServerDiscovery::readReplies);
    const auto probe = discoveryProbe();
    // A failed send returns -1 and so differs from the probe's size, just as a partial one would.
    if (m_socket->writeDatagram(probe, m_options.probeAddress, m_options.probePort) != probe.size()) {
        logger().warning(QStringLiteral("Server discovery could not send its probe: ") + m_socket->errorString());
        return false;
    }
    return true;
}

void ServerDiscovery::readReplies()
{
    QPointer<ServerDiscovery> alive(this);
    // Checked again after each signal, with alive first because the other conditions read members.
    // If a listener cancels, the state is finished and the socket pointer empty, so the loop ends
    // with replies still unread.
    while (alive && m_state == State::running && m_socket && m_socket->hasPendingDatagrams()) {
        const auto datagram = m_socket->receiveDatagram();
        const auto server = parseDiscoveryReply(datagram.data());
        if (!server || m_reportedIds.contains(server->id))
            continue;
        // Recorded before the signal, so a listener that calls servers() already sees this one.
        m_reportedIds.insert(server->id);
        m_servers.append(*server);
        // A listener may cancel or destroy the search from here.
        Q_EMIT serverFound(*server);
    }
}

void ServerDiscovery::finish()
{
    if (m_state == State::finished)
        return;
    m_state = State::finished;
    // The timer and socket are released before anyone is told, so a waiter or listener finds the
    // search fully stopped.
    m_window.reset();
    closeSocket();
    QPointer<ServerDiscovery> alive(this);
    m_outcome.complete(m_servers);
    // Completing the outcome may resume a waiter that destroys this object, so the signal needs
    // the guard.
    if (alive)
        Q_EMIT finished();
}

QCoro::Task<QList<DiscoveredServer>> ServerDiscovery::allServers() const
{
    return m_outcome.wait();
}

void ServerDiscovery::closeSocket()
{
    if (!m_socket)
        return;
    // The socket itself is deleted later, so its signals are cut now to keep it from calling back
    // into this object.
    m_socket->disconnect(this);
    m_socket->close();
    m_socket.reset();
}

QCoro::Task<QList<DiscoveredServer>> collectDiscoveredServers(std::shared_ptr<Clock> clock, DiscoveryOptions options)
{
    auto search = std::make_unique<ServerDiscovery>(std::move(clock), std::move(options));
    search->start();
    // The search lives in this coroutine's frame until the list arrives, and is destroyed when the
    // coroutine ends.
    co_return co_await search->allServers();
}

} // namespace velmo::auth

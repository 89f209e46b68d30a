/*
 * Runs the proxy from start to stop: it listens on the loopback address, takes commands from a
 * message port and spreads the work over a thread pool. The event loop admits requests, while
 * serving, reading ahead and closing read-ahead files happen on pool threads. They all share one
 * ProxyState, whose mutex guards the credentials, the idle SFTP connections and the set of open
 * clients. The end has a fixed order: leave the loop, close the server, cut the clients, wait for
 * the pool and report the stop.
 */
#include "app/core/network/stream_proxy_isolate.h"

#include "app/core/network/stream_proxy_connection.h"
#include "app/core/network/stream_proxy_intake.h"
#include "app/core/network/stream_proxy_sftp.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace velmo::network {

namespace {

const QString kTag = QStringLiteral("[StreamProxy] ");

QString randomToken()
{
    // Left uninitialized because the generator fills all 32 bytes as eight 32-bit words. They
    // encode to 43 characters that need no escaping in a query.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Hands every accepted socket to the intake, which reads its request head; an admitted request
// gets a request thread, a refused one its answer.
class ProxyServer final : public QTcpServer {
public:
    ProxyServer(std::shared_ptr<ProxyState> state, QThreadPool &requests)
        : m_state(std::move(state)), m_requests(requests),
          m_intake(m_state->settings().requestTimeout, m_state->settings().waitingConnections,
                   [this](int fd, QByteArray head) { admit(fd, head); })
    {}

protected:
    // Takes the raw descriptor, so no QTcpSocket is made and the descriptor can move to another
    // thread.
    void incomingConnection(qintptr descriptor) override
    {
        const int fd = static_cast<int>(descriptor);
        if (m_state->stopping()) {
            ::close(fd);
            return;
        }
        m_intake.take(fd);
    }

private:
    void admit(int fd, const QByteArray &head)
    {
        // Runs on the event loop, so it must not wait: a refusal is answered right here and
        // serving is left to the pool.
        auto admitted = admitStreamRequest(head, *m_state);
        if (const auto *refused = std::get_if<RefusedRequest>(&admitted)) {
            answerRefused(fd, *refused);
            return;
        }
        // Registered before the task is queued, so that cutClients also reaches a request still
        // waiting for its thread.
        m_state->addClient(fd);
        // The task holds its own share of the state, which therefore outlives the event loop if
        // the request does.
        m_requests.start([fd, request = std::get<StreamRequest>(std::move(admitted)), state = m_state]() mutable {
            serveStreamRequest(fd, std::move(request), std::move(state));
        });
    }

    // The order of the members matters: m_intake is built from m_state's settings and its callback
    // uses both members above, so it comes last and is destroyed first.
    std::shared_ptr<ProxyState> m_state;
    QThreadPool &m_requests;
    RequestIntake m_intake;
};

// Closes what was read ahead on a request thread: closing a file waits for its server, which
// the event loop does not.
void closeElsewhere(QThreadPool &pool, std::vector<ReadAheads::Opened> closing)
{
    if (closing.empty())
        return;
    // The files are closed by the explicit clear on the pool thread. Which side lets go of the
    // shared pointer last then makes no difference, as the vector is already empty.
    auto held = std::make_shared<std::vector<ReadAheads::Opened>>(std::move(closing));
    pool.start([held] { held->clear(); });
}

// A file about to be played: read ahead on a request thread, for a registered SFTP share only
// (an FTP transfer starts at once: there is nothing to win).
void startReadAhead(const std::shared_ptr<ProxyState> &state, QThreadPool &pool, const PortMessage &message)
{
    if (message.value(QStringLiteral("scheme")).toString() != QLatin1String("sftp"))
        return;
    SftpReadAhead target;
    target.host = message.value(QStringLiteral("host")).toString();
    target.port = message.value(QStringLiteral("port")).toInt();
    target.user = message.value(QStringLiteral("user")).toString();
    target.path = message.value(QStringLiteral("path")).toString();
    // Without registered credentials nothing is contacted; the message asks for a file but carries
    // no password.
    const auto credentials = state->credentials(QStringLiteral("sftp"), target.host, target.port, target.user);
    if (!credentials) {
        state->log("w",
                   kTag + QStringLiteral("Not reading ahead ") + target.where()
                       + QStringLiteral(": no share registered for it"));
        return;
    }
    target.credentials = *credentials;
    // The credentials' generation goes into the file key too, so that a file opened under an
    // earlier password is not taken for the same file under the new one.
    const auto ticket = state->readAheads().begin(
        ProxyState::sftpShareKey(target.host, target.port, target.user), credentials->generation,
        sftpFileKey(target.host, target.port, target.user, target.path, credentials->generation));
    if (!ticket)
        return; // on its way, or read and not yet taken
    target.ticket = *ticket;
    state->log("d", kTag + QStringLiteral("Reading ahead ") + target.where());
    pool.start([state, target] { readAheadSftp(*state, target); });
}

} // namespace

ProxyState::ProxyState(std::weak_ptr<MessagePort> mainPort, StreamProxySettings settings, QString token)
    : m_mainPort(std::move(mainPort)), m_settings(settings), m_token(std::move(token)),
      m_sharedReads(settings.sharedReadBytes), m_readAheads(settings.readAheadLifetime)
{}

void ProxyState::log(const char *level, const QString &message) const
{
    send({{proxy_message::type, proxy_message::log},
          {QStringLiteral("level"), QString::fromLatin1(level)},
          {QStringLiteral("message"), message}});
}

void ProxyState::send(PortMessage message) const
{
    MessagePort::post(m_mainPort, std::move(message));
}

// Builds the map key of a share. The line breaks keep neighbouring parts apart: port 2 with user
// "2x" and port 22 with user "x" would otherwise run together. Host names ignore case and are
// lowered; the user is kept as given.
QString ProxyState::keyOf(const QString &scheme, const QString &host, int port, const QString &user)
{
    return scheme + QLatin1Char('\n') + host.toLower() + QLatin1Char('\n') + QString::number(port) + QLatin1Char('\n')
        + user;
}

QString ProxyState::sftpShareKey(const QString &host, int port, const QString &user)
{
    return keyOf(QStringLiteral("sftp"), host, port, user);
}

// Stores a share's credentials and gives them a new generation if they changed: a new share,
// another password or another host key. A call without a host key does not count as a change by
// that alone. Returns what had been read ahead under the old credentials, for the caller to close
// away from the event loop.
std::vector<ReadAheads::Opened> ProxyState::storeCredentials(const QString &scheme, const QString &host, int port,
                                                             const QString &user, ShareCredentials credentials)
{
    // Declared before the lock and so destroyed after it: the connections in it are not closed
    // while the mutex is held.
    std::vector<IdleSftp> closing;
    QMutexLocker lock(&m_mutex);
    const QString key = keyOf(scheme, host, port, user);
    const auto found = m_credentials.constFind(key);
    const bool changed = found == m_credentials.constEnd() || found->password != credentials.password
        || (credentials.hostKey && found->hostKey != credentials.hostKey);
    if (changed) {
        // Connections signed in with other credentials are not handed out again.
        for (auto it = m_idleSftp.begin(); it != m_idleSftp.end();) {
            if (it->share == key) {
                closing.push_back(std::move(*it));
                it = m_idleSftp.erase(it);
            } else {
                ++it;
            }
        }
        credentials.generation = ++m_lastGeneration;
    } else {
        // Storing the same credentials again keeps the generation, so idle connections and files
        // read ahead stay usable.
        credentials.generation = found->generation;
    }
    // Copied before the credentials are moved into the map.
    const quint64 generation = credentials.generation;
    m_credentials.insert(key, std::move(credentials));
    lock.unlock();
    if (!changed)
        return {};
    return m_readAheads.changeCredentials(key, generation);
}

// Hands out an idle connection of the share, or null when the caller has to open its own. If none
// is there but one was announced through returningSftp, it waits for that one up to the configured
// time. Each pass over the list also removes the expired connections of other shares.
std::unique_ptr<files::SftpConnection> ProxyState::takeIdleSftp(const QString &host, int port, const QString &user)
{
    const QString share = keyOf(QStringLiteral("sftp"), host, port, user);
    // One deadline for the whole wait: being woken for another share does not extend it.
    const QDeadlineTimer deadline(m_settings.returningSftpWait);
    std::vector<IdleSftp> expired;
    std::unique_ptr<files::SftpConnection> taken;
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_idleSftp.begin(); it != m_idleSftp.end();) {
                // The age is tested before the share, so an expired connection is not handed out
                // even if it matches.
                if (now - it->since > m_settings.idleSftpTimeout) {
                    expired.push_back(std::move(*it));
                    it = m_idleSftp.erase(it);
                } else if (!taken && it->share == share) {
                    taken = std::move(it->connection);
                    it = m_idleSftp.erase(it);
                } else {
                    ++it;
                }
            }
            // Ends with a connection in hand, on stopping, when no return is announced for the
            // share, or when the wait times out. Otherwise it was woken, and the list is searched
            // again.
            if (taken || m_stopping.load() || m_returningSftp.value(share) == 0 || !m_sftpKept.wait(&m_mutex, deadline))
                break;
        }
    }
    // The expired ones close here, outside the lock: closing waits for the server.
    return taken;
}

void ProxyState::keepIdleSftp(const QString &host, int port, const QString &user,
                              std::unique_ptr<files::SftpConnection> connection)
{
    const QString share = keyOf(QStringLiteral("sftp"), host, port, user);
    // Lives outside the locked block, so a connection that is not kept closes after the mutex is
    // free.
    std::unique_ptr<files::SftpConnection> surplus;
    {
        QMutexLocker lock(&m_mutex);
        const auto kept = std::count_if(m_idleSftp.begin(), m_idleSftp.end(),
                                        [&](const IdleSftp &idle) { return idle.share == share; });
        if (m_stopping.load() || kept >= m_settings.idleSftpConnections)
            surplus = std::move(connection);
        else
            m_idleSftp.push_back({share, std::move(connection), std::chrono::steady_clock::now()});
        // Wakes all waiters, since they may be waiting for different shares; those that find
        // nothing check their conditions again.
        m_sftpKept.wakeAll();
    }
}

// Announces that a connection of this share will soon be given back, for as long as the returned
// handle lives. The handle points to nothing; its deleter, which also runs for a null pointer,
// takes the announcement back. It locks the mutex and uses this object, so the last copy must go
// while the state still exists and not under m_mutex.
std::shared_ptr<const void> ProxyState::returningSftp(const QString &host, int port, const QString &user)
{
    const QString share = keyOf(QStringLiteral("sftp"), host, port, user);
    QMutexLocker lock(&m_mutex);
    ++m_returningSftp[share];
    // Ends after the connection was kept (or dropped), so a waiting request looks once more.
    return std::shared_ptr<const void>(nullptr, [this, share](const void *) {
        QMutexLocker lock(&m_mutex);
        // Announcements are counted, as several requests may be returning connections of one
        // share; the entry goes with the last of them.
        if (--m_returningSftp[share] <= 0)
            m_returningSftp.remove(share);
        m_sftpKept.wakeAll();
    });
}

std::optional<ShareCredentials> ProxyState::credentials(const QString &scheme, const QString &host, int port,
                                                        const QString &user) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_credentials.constFind(keyOf(scheme, host, port, user));
    if (found == m_credentials.constEnd())
        return std::nullopt;
    return *found;
}

// Keeps the first host key seen for a share that has none and reports it to the main side. A key
// already held is not replaced, and an unknown share is ignored, so the message goes out just when
// something was stored.
void ProxyState::holdHostKey(const QString &host, int port, const QString &user, const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_credentials.find(keyOf(QStringLiteral("sftp"), host, port, user));
        if (found == m_credentials.end() || found->hostKey)
            return;
        found->hostKey = key;
    }
    send({{proxy_message::type, proxy_message::hostKey},
          {QStringLiteral("host"), host},
          {QStringLiteral("port"), port},
          {QStringLiteral("user"), user},
          {QStringLiteral("key"), key}});
}

void ProxyState::addClient(int fd)
{
    QMutexLocker lock(&m_mutex);
    m_clients.insert(fd);
}

// Has to come before the descriptor is closed: the system may reuse the number at once, and
// cutClients would then shut down a different connection.
void ProxyState::removeClient(int fd)
{
    QMutexLocker lock(&m_mutex);
    m_clients.erase(fd);
}

void ProxyState::cutClients()
{
    // Set before the waiters are woken below, so they see it and give up instead of waiting again.
    m_stopping = true;
    std::vector<IdleSftp> closing;
    QMutexLocker lock(&m_mutex);
    // The request threads own the descriptors and close them; shutting down wakes their sends.
    for (int fd : m_clients)
        ::shutdown(fd, SHUT_RDWR);
    closing = std::move(m_idleSftp);
    // A container that was moved from has no guaranteed content, so it is emptied explicitly.
    m_idleSftp.clear();
    m_sftpKept.wakeAll();
    lock.unlock();
}

void streamProxyIsolateEntry(std::weak_ptr<MessagePort> mainPort, StreamProxySettings settings)
{
    const auto commands = MessagePort::create();
    const auto state = std::make_shared<ProxyState>(mainPort, settings, randomToken());
    // Request threads are short-lived; each holds one client and one server connection. Only
    // requests with the token get one (the player's own), so their number needs no small cap
    // that would make one of them wait for another.
    auto requests = std::make_unique<QThreadPool>();
    requests->setMaxThreadCount(1024);
    requests->setExpiryTimeout(5000);
    QEventLoop loop;

    {
        // The server and its intake live in this inner block: they are gone before cutClients
        // runs, so no client can be added after the cut.
        ProxyServer server(state, *requests);
        QObject::connect(&server, &QTcpServer::acceptError, &server, [&](QAbstractSocket::SocketError) {
            state->log("e", kTag + QStringLiteral("Server error: ") + server.errorString());
        });
        if (!server.listen(QHostAddress::LocalHost, settings.listenPort)) {
            const QString reason = server.errorString();
            state->log("e", kTag + QStringLiteral("Failed to start HTTP proxy: ") + reason);
            state->send({{proxy_message::type, proxy_message::error}, {QStringLiteral("message"), reason}});
        } else {
            // With a listenPort of 0 the system picks the port, so the real one is read back. It
            // is set before the loop runs, because admission compares the Host header with it.
            state->setPort(server.serverPort());
            QObject::connect(commands.get(), &MessagePort::received, &loop, [&](const PortMessage &message) {
                const QString type = message.value(proxy_message::type).toString();
                if (type == proxy_message::credentials) {
                    const QVariant hostKey = message.value(QStringLiteral("hostKey"));
                    closeElsewhere(
                        *requests,
                        state->storeCredentials(message.value(QStringLiteral("scheme")).toString(),
                                                message.value(QStringLiteral("host")).toString(),
                                                message.value(QStringLiteral("port")).toInt(),
                                                message.value(QStringLiteral("user")).toString(),
                                                ShareCredentials{message.value(QStringLiteral("password")).toString(),
                                                                 hostKey.isNull()
                                                                     ? std::nullopt
                                                                     : std::optional<QString>(hostKey.toString())}));
                    // Sent after the credentials are stored: whoever waits for this id can then
                    // request a stream without being refused for an unknown share.
                    state->send({{proxy_message::type, proxy_message::taken},
                                 {QStringLiteral("id"), message.value(QStringLiteral("id"))}});
                } else if (type == proxy_message::readAhead) {
                    startReadAhead(state, *requests, message);
                } else if (type == proxy_message::stop) {
                    loop.quit();
                }
            });
            // A closed command port ends the proxy just like a stop message, as no stop could
            // arrive any more.
            QObject::connect(commands.get(), &MessagePort::closed, &loop, &QEventLoop::quit);
            // What was read ahead and never taken holds a connection and an open file: let go of
            // once it is no longer trusted.
            QTimer sweep;
            QObject::connect(&sweep, &QTimer::timeout, &loop,
                             [&] { closeElsewhere(*requests, state->readAheads().expired()); });
            sweep.start(1000);
            // Carries what is needed to use the proxy: the port and token for stream addresses,
            // and the port for commands.
            state->send({{proxy_message::type, proxy_message::ready},
                         {QStringLiteral("port"), int(state->port())},
                         {QStringLiteral("control"), QVariant::fromValue(PortHandle{commands})},
                         {QStringLiteral("token"), state->token()}});
            state->log(
                "i", kTag + QStringLiteral("HTTP proxy started on http://127.0.0.1:") + QString::number(state->port()));
            loop.exec();
        }
        commands->close();
        server.close();
    }
    // Open requests are cut; their threads end at their next send.
    state->cutClients();
    // Queued before the wait below, which thus covers these closings as well.
    closeElsewhere(*requests, state->readAheads().dropAll());
    // The pool's destructor would wait for its threads without a limit. After two seconds the pool
    // is let go of undestroyed; its tasks hold the state themselves and can still finish.
    if (!requests->waitForDone(2000)) // within the 3 s the main side waits at the end of the run
        (void)requests.release();     // a request stuck on its server: let it end on its own
    // Sent on each way out, also after a failed start, where it follows the error message.
    state->send({{proxy_message::type, proxy_message::stopped}});
}

} // namespace velmo::network

#pragma once

#include "app/core/network/message_port.h"
#include "app/core/network/stream_proxy_read_ahead.h"
#include "app/core/network/stream_proxy_shared_reads.h"
#include "platform/files/sftp_client.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmo::network {

// Message types and keys between the proxy's main side and its worker.
namespace proxy_message {
inline const QString type = QStringLiteral("type");
// worker → main side
inline const QString ready = QStringLiteral("ready"); // "port", "control" (PortHandle), "token"
inline const QString log = QStringLiteral("log");     // "level" (e, w, i, d), "message"
inline const QString error = QStringLiteral("error"); // "message"
inline const QString stopped = QStringLiteral("stopped");
inline const QString hostKey = QStringLiteral("hostKey"); // "host", "port", "user", "key"
inline const QString taken = QStringLiteral("taken");     // "id": credentials with that id are in place
// main side → worker
inline const QString credentials = QStringLiteral("credentials"); // "id", "scheme", "host", "port", "user",
                                                                  // "password", "hostKey" (text or none)
inline const QString readAhead = QStringLiteral("readAhead");     // "scheme", "host", "port", "user", "path":
                                                                  // a file about to be played
inline const QString stop = QStringLiteral("stop");
} // namespace proxy_message

struct StreamProxySettings {
    // 0: a port of the system's choice.
    quint16 listenPort = 0;
    // Connecting to an FTP or SFTP server for one request.
    std::chrono::milliseconds connectTimeout{15'000};
    // How long a client may take to send its request head, and how many may be sending one at a
    // time (past that, the one waiting longest is dropped). A player opens a few at a time.
    std::chrono::milliseconds requestTimeout{10'000};
    int waitingConnections = 256;
    // SFTP reads in flight per request at most (as many as a distant server needs), and their size.
    int sftpReadDepth = 32;
    int sftpReadSize = 64 * 1024;
    // The reads in flight a request starts with; more only for a distant server. A player reads
    // little of its first answers before it seeks, and reading far ahead of it while it starts
    // only takes the processor it needs.
    int sftpFirstReadDepth = 2;
    // SFTP connections kept open for the next requests to the same share (a player asks for
    // several ranges of one file in a row; signing in again costs more than the reads), and for
    // how long an unused one is kept.
    int idleSftpConnections = 4;
    std::chrono::milliseconds idleSftpTimeout{60'000};
    // How long a request waits for a connection on its way back before it signs in anew.
    std::chrono::milliseconds returningSftpWait{1'000};
    // The bytes of one SFTP file kept for the other requests that come while it is being read
    // (a player reads about 4 MB from near the start before its first picture).
    qint64 sharedReadBytes = 8 * 1024 * 1024;
    // A file about to be played is opened ahead and its first and last bytes read (a player reads
    // the start, looks at the end and comes back, and reads on from the start before its first
    // picture); what was learnt is trusted for this long.
    qint64 readAheadStartBytes = 1024 * 1024;
    qint64 readAheadEndBytes = 256 * 1024;
    std::chrono::milliseconds readAheadLifetime{10'000};
};

// What the worker knows of one share: the password and the host key to expect.
struct ShareCredentials {
    QString password;
    std::optional<QString> hostKey;
    // Changes with the password or the key: what was read under other credentials is not used.
    quint64 generation = 0;
};

// The state the worker's request threads share with it.
class ProxyState {
public:
    ProxyState(std::weak_ptr<MessagePort> mainPort, StreamProxySettings settings, QString token);

    const StreamProxySettings &settings() const { return m_settings; }
    const QString &token() const { return m_token; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // A log line for the main side ("e", "w", "i" or "d").
    void log(const char *level, const QString &message) const;
    void send(PortMessage message) const;

    // Returns what was read ahead under the share's old credentials, if they changed, for the
    // caller to close off its event loop (closing a file waits for the server).
    std::vector<ReadAheads::Opened> storeCredentials(const QString &scheme, const QString &host, int port,
                                                     const QString &user, ShareCredentials credentials);
    std::optional<ShareCredentials> credentials(const QString &scheme, const QString &host, int port,
                                                const QString &user) const;
    // The first key met for a share registered without one: expected from now on, and reported.
    void holdHostKey(const QString &host, int port, const QString &user, const QString &key);

    // An SFTP connection kept from an earlier request to the share, signed in with its current
    // credentials, or none. Connections kept longer than the idle timeout are closed. While none
    // is idle but one is on its way back (see returningSftp), waits for it: a player asks again
    // the moment it has what it wanted from the last answer, and signing in anew costs far more.
    std::unique_ptr<files::SftpConnection> takeIdleSftp(const QString &host, int port, const QString &user);
    // Keeps a connection that served a request without a failure, for the next one.
    void keepIdleSftp(const QString &host, int port, const QString &user,
                      std::unique_ptr<files::SftpConnection> connection);
    // Announces that a connection of the share will be kept shortly (its request has sent all it
    // will send); the announcement ends with the result, kept or not.
    std::shared_ptr<const void> returningSftp(const QString &host, int port, const QString &user);

    SharedReads &sharedReads() { return m_sharedReads; }
    ReadAheads &readAheads() { return m_readAheads; }
    // The key ReadAheads knows a share by.
    static QString sftpShareKey(const QString &host, int port, const QString &user);

    // Client sockets being served, so that stopping can cut them.
    void addClient(int fd);
    void removeClient(int fd);
    void cutClients();
    bool stopping() const { return m_stopping.load(); }

private:
    static QString keyOf(const QString &scheme, const QString &host, int port, const QString &user);

    std::weak_ptr<MessagePort> m_mainPort;
    StreamProxySettings m_settings;
    QString m_token;
    std::atomic<quint16> m_port{0};
    mutable QMutex m_mutex;
    QHash<QString, ShareCredentials> m_credentials;
    quint64 m_lastGeneration = 0;
    struct IdleSftp {
        QString share;
        std::unique_ptr<files::SftpConnection> connection;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<IdleSftp> m_idleSftp;
    QHash<QString, int> m_returningSftp; // by share
    QWaitCondition m_sftpKept;
    SharedReads m_sharedReads;
    ReadAheads m_readAheads;
    std::set<int> m_clients;
    std::atomic<bool> m_stopping{false};
};

// The worker's entry: runs on its own thread until "stop" arrives or its command port closes.
// Binds the HTTP server on 127.0.0.1, posts "ready" to `mainPort`, reads request heads on its own
// event loop and serves each admitted request on a thread of its own, as it reads ahead each file
// named by "readAhead"; ends with "stopped" (after "error" when the server could not start).
void streamProxyIsolateEntry(std::weak_ptr<MessagePort> mainPort, StreamProxySettings settings);

} // namespace velmo::network
